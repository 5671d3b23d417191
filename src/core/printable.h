// Outside text made safe for one journal line: control characters, which
// would break the journal's lines, become "?". Plain functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

// Control characters (C0 and DEL) have no place in a folder name or a
// journal line.
inline bool IsControlByte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The text with every control character replaced by "?".
std::string Printable(std::string_view text);

}  // namespace varkoth
