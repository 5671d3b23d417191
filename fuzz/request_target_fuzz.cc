// The request target sent for a composed address: nothing that cannot stand
// raw in an HTTP request line may remain.
#include "fuzz/fuzz_check.h"
#include "net/request_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view composed = varkoth::fuzz::AsText(data, size);
    const std::string target = varkoth::EncodeRequestTarget(composed);
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_EXPECT(byte > 0x20 && byte < 0x7F && c != '#');
    }
    FUZZ_EXPECT(target.size() <= 3 * size);
    return 0;
}
