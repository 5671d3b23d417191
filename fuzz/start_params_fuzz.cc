// The page's start parameter string: split into 20 fields at "|".
#include "fuzz/fuzz_check.h"
#include "webbridge/start_game.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = varkoth::fuzz::AsText(data, size);
    const varkoth::StartPieces fields = varkoth::SplitStartParams(text);
    std::size_t total = 0;
    for (const std::string& field : fields) {
        FUZZ_EXPECT(field.find('|') == std::string::npos);
        total += field.size();
        if (varkoth::IsSafeFolderName(field)) {
            FUZZ_EXPECT(field.find('/') == std::string::npos);
            FUZZ_EXPECT(field != "." && field != "..");
        }
    }
    FUZZ_EXPECT(total <= size);
    return 0;
}
