// Hands an address to the player's default browser. No shell command is ever
// involved. Safe from any thread.
#pragma once

#include <string>

namespace varkoth {

class DesktopShell {
  public:
    virtual ~DesktopShell() = default;
    // True when the desktop accepted the address.
    virtual bool OpenUri(const std::string& uri) = 0;
};

}  // namespace varkoth
