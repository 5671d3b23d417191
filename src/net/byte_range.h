// Ranged requests: what a client that continues a transfer sends and how it
// reads the answer (HTTP semantics, RFC 9110 sections 13.1.5 and 14). Plain
// values and functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varkoth {

// "bytes first-last/complete" of a 206 answer.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    std::uint64_t complete = 0;
    bool operator==(const ContentRange&) const = default;
};

// The Content-Range of a single-part 206 answer; nothing for any other form
// (another unit, an unknown complete length "*", last before first, last
// past the end).
std::optional<ContentRange> ParseContentRange(std::string_view value);

// The validator a later If-Range may carry for an answer with these header
// values: its ETag when strong (a weak one never matches in If-Range), else
// its Last-Modified; empty when there is neither, and a transfer without one
// cannot be continued safely.
std::string IfRangeValidator(std::string_view etag, std::string_view lastModified);

}  // namespace varkoth
