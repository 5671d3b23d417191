// The size limits of the page commands' text arguments. The page's text is
// copied into fixed buffers: 1999 bytes for the address-like commands, 199 for
// MoveWnd. A longer argument is refused whole (journaled), never cut: a cut
// start parameter or address would act on a different value than the page
// sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/launcher.h"

namespace varkoth {

inline constexpr std::size_t kLongArgumentLimit = 1999;
inline constexpr std::size_t kShortArgumentLimit = 199;

// True when argument fits limit; otherwise journals
// "Refused long argument of <command>" and returns false.
bool AcceptArgument(Launcher& launcher, const std::string& command, const std::string& argument,
                    std::size_t limit = kLongArgumentLimit);

// Control characters (C0 and DEL) have no place in a folder name or a
// journal line.
inline bool IsControlByte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The page's text for a journal line: control characters, which would break
// the journal's lines, become "?".
std::string Printable(std::string_view text);

}  // namespace varkoth
