// The page's start parameter string: split into 20 fields at "|", and the
// fields the launcher uses read by name.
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

    // The named fields are the pieces at their positions; the backup address
    // is never empty while the primary one is not.
    const varkoth::StartFields named = varkoth::ReadStartFields(text);
    FUZZ_EXPECT(named.gameVersion == fields[15]);
    FUZZ_EXPECT(named.resHost1 == fields[11]);
    FUZZ_EXPECT(named.resHost2 == (fields[12].empty() ? fields[11] : fields[12]));
    FUZZ_EXPECT(named.closeForced == fields[19]);
    return 0;
}
