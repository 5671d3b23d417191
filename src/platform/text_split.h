// Splitting a text at a separator into a fixed set of parts, as the version
// texts and the MD5 manifest are read. Plain function, safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace varkoth {

// Splits text at every occurrence of separator into parts and returns the index
// of the last part written, or -1 when the separator does not occur (parts are
// then left untouched). Text that ends with the separator gives an empty last
// part. parts is the caller's fixed array: pieces beyond its end are dropped,
// so the result never exceeds parts.size() - 1. The search is UTF-8 aware: a
// continuation byte never starts a match. An empty separator never matches.
int SplitText(std::string_view text, std::span<std::string> parts, std::string_view separator);

}  // namespace varkoth
