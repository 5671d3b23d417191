/*
 * Parses a Content-Range value into numbers and picks the validator for If-Range. Both use local
 * trimming, and numbers are parsed only when the whole text is a number.
 */
#include "net/byte_range.h"

#include <charconv>

namespace varkoth {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Trailing CR and LF are cut because a raw header line still carries them.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The decimal number that is all of text.
std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts no sign or leading blank, so "+5", " 5" and "5x" all fail.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    value = Trim(value);
    constexpr std::string_view kUnit = "bytes ";
    if (!value.starts_with(kUnit))
        return std::nullopt;
    value.remove_prefix(kUnit.size());
    std::size_t dash = value.find('-');
    std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    auto first = Number(value.substr(0, dash));
    auto last = Number(value.substr(dash + 1, slash - dash - 1));
    auto complete = Number(value.substr(slash + 1));
    // "bytes 0-499/1000" gives {0, 499, 1000}. "bytes 0-1000/1000" fails because last must be
    // below complete, and "*" fails as a number.
    if (!first || !last || !complete || *last < *first || *last >= *complete)
        return std::nullopt;
    return ContentRange{*first, *last, *complete};
}

std::string IfRangeValidator(std::string_view etag, std::string_view lastModified) {
    etag = Trim(etag);
    // A weak ETag begins with W/, not a quote, so it falls through to Last-Modified.
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        return std::string(etag);
    return std::string(Trim(lastModified));
}

}  // namespace varkoth
