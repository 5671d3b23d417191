// An address split into host, page and port by the launcher's own rule.
#include "fuzz/fuzz_check.h"
#include "net/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string address(varkoth::fuzz::AsText(data, size));
    const varkoth::AddressParts parts = varkoth::SplitAddress(address);
    FUZZ_EXPECT(parts.host.find('/') == std::string::npos);
    FUZZ_EXPECT(parts.page.empty() || parts.page.front() == '/');
    FUZZ_EXPECT(parts.host.size() + parts.page.size() <= size);
    return 0;
}
