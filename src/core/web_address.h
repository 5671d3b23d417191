// Which addresses may leave the launcher for the player's browser: web
// addresses only (http and https), never file:, a desktop file or a scheme
// that starts a program. A plain function, any thread.
#pragma once

#include <string_view>

namespace varkoth {

// True for "http://..." and "https://..." (scheme in any case).
bool IsWebAddress(std::string_view address);

}  // namespace varkoth
