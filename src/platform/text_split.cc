/*
 * Splits text at each separator that starts on a character boundary. Pieces are stored in parts in
 * order until parts is full, and later pieces are counted but not stored. The result is -1 when
 * there is no separator or nothing to split into.
 */
#include "platform/text_split.h"

#include <algorithm>

namespace varkoth {

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first match of separator at or after from that does not start on a
// continuation byte.
std::size_t FindSeparator(std::string_view text, std::string_view separator, std::size_t from) {
    for (std::size_t at = text.find(separator, from); at != std::string_view::npos;
         at = text.find(separator, at + 1)) {
        // A match starting on a continuation byte lies inside a multibyte UTF-8 character and is
        // passed over. The search resumes one byte further on.
        if (!IsContinuationByte(text[at]))
            return at;
    }
    return std::string_view::npos;
}

}  // namespace

int SplitText(std::string_view text, std::span<std::string> parts, std::string_view separator) {
    if (separator.empty() || parts.empty())
        return -1;
    std::size_t found = FindSeparator(text, separator, 0);
    if (found == std::string_view::npos)
        return -1;
    std::size_t start = 0;
    std::size_t n = 0;
    while (found != std::string_view::npos) {
        if (n < parts.size())
            parts[n] = std::string(text.substr(start, found - start));
        ++n;
        start = found + separator.size();
        found = FindSeparator(text, separator, start);
    }
    if (n < parts.size())
        parts[n] = std::string(text.substr(start));
    // Example: "a,b,c" split at "," into 3 parts gives a, b, c and returns 2. Into 2 parts it
    // stores a and b, drops c, and returns min(2, 1) = 1.
    return static_cast<int>(std::min(n, parts.size() - 1));
}

}  // namespace varkoth
