// Handing an address to the player's default browser. Only web addresses
// (http and https) are handed over; anything else (file:, a desktop file, a
// scheme that starts a program) is refused silently towards the player and
// journaled as "Refused address " + the address. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "core/launcher.h"
#include "core/web_address.h"

namespace varkoth {

// The browser's answer is not looked at.
void OpenAddress(Launcher& launcher, const std::string& address);

}  // namespace varkoth
