// Ranged answers as a server sends them, on any bytes: a Content-Range that
// parses is a range within its complete length and reads back the same once
// written out, and the If-Range validator is a strong ETag or the
// Last-Modified value, never a weak ETag.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "net/byte_range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string etag = input.ConsumeRandomLengthString(64);
    const std::string lastModified = input.ConsumeRandomLengthString(64);
    const std::string value = input.ConsumeRemainingBytesAsString();

    if (const auto range = varkoth::ParseContentRange(value)) {
        FUZZ_EXPECT(range->first <= range->last && range->last < range->complete);
        const std::string written = "bytes " + std::to_string(range->first) + "-" +
                                    std::to_string(range->last) + "/" +
                                    std::to_string(range->complete);
        FUZZ_EXPECT(varkoth::ParseContentRange(written) == range);
    }

    const std::string validator = varkoth::IfRangeValidator(etag, lastModified);
    const bool inLastModified = lastModified.find(validator) != std::string::npos;
    FUZZ_EXPECT(inLastModified || etag.find(validator) != std::string::npos);
    // Taken from the ETag, it is a quoted (strong) one.
    FUZZ_EXPECT(inLastModified ||
                (validator.size() >= 2 && validator.front() == '"' && validator.back() == '"'));
    const std::size_t start = etag.find_first_not_of(" \t");
    if (start != std::string::npos && etag.compare(start, 2, "W/") == 0)
        FUZZ_EXPECT(inLastModified);
    return 0;
}
