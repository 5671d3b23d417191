// GameWindows on an X11 desktop (also XWayland): the windows of
// _NET_CLIENT_LIST with WM_CLASS and _NET_WM_NAME (else WM_NAME); activation
// through a _NET_ACTIVE_WINDOW client message to the root window, raising
// through XRaiseWindow. Every call opens its own display connection, so calls
// from different threads never share one. X errors on these connections
// (a window that vanished meanwhile) are caught and returned as codes; errors
// on other connections go to the handler installed before.
#pragma once

#include <string>

#include "platform/game_windows.h"

namespace varkoth {

class X11GameWindows final : public GameWindows {
  public:
    // Empty name: the display of $DISPLAY.
    explicit X11GameWindows(std::string displayName = {}) : displayName_(std::move(displayName)) {}

    std::vector<TopLevelWindow> List() override;
    int Activate(WindowId id) override;  // -1 without a display
    int Raise(WindowId id) override;     // -1 without a display

  private:
    std::string displayName_;
};

}  // namespace varkoth
