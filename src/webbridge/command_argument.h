// The size limits of the page commands' text arguments. The page's text is
// copied into fixed buffers: 1999 bytes for the address-like commands, 199 for
// MoveWnd. A longer argument is refused whole (journaled), never cut: a cut
// start parameter or address would act on a different value than the page
// sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/launcher.h"
#include "core/printable.h"

namespace varkoth {

inline constexpr std::size_t kLongArgumentLimit = 1999;
inline constexpr std::size_t kShortArgumentLimit = 199;

// True when argument fits limit; otherwise journals
// "Refused long argument of <command>" and returns false.
bool AcceptArgument(Launcher& launcher, const std::string& command, const std::string& argument,
                    std::size_t limit = kLongArgumentLimit);

}  // namespace varkoth
