// The origin of a page address, which decides whether the page may drive
// the launcher: scheme, host and port only, never more.
#include "fuzz/fuzz_check.h"
#include "window/operator_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string address(varkoth::fuzz::AsText(data, size));
    const std::string origin = varkoth::OriginOf(address);
    if (origin.empty())
        return 0;
    const std::size_t rest = origin.rfind("://");
    FUZZ_EXPECT(origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0);
    FUZZ_EXPECT(origin.find_first_of("/?#@\\ ", rest + 3) == std::string::npos);
    return 0;
}
