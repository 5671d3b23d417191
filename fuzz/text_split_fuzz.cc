// SplitText: the launcher's splitter of version texts and manifests, with
// the separator and the number of parts taken from the input too.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/text_split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> parts(input.ConsumeIntegralInRange<std::size_t>(0, 8));
    const std::string separator = input.ConsumeRandomLengthString(4);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const int last = varkoth::SplitText(text, parts, separator);
    FUZZ_EXPECT(last >= -1 && last < static_cast<int>(parts.size()));
    std::size_t total = 0;
    for (const std::string& part : parts)
        total += part.size();
    FUZZ_EXPECT(total <= text.size());
    FUZZ_EXPECT(last != -1 || total == 0);  // no separator: parts untouched
    return 0;
}
