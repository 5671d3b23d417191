// Bringing the running game's window to the front when the hall asks for it.
// The game window is a top-level window whose class is "UnityWndClass" or
// the game executable's name (either case, with or without ".exe", as Wine
// names its windows) and whose title holds the game's name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/game_windows.h"

namespace varkoth {

bool IsGameWindowClass(const TopLevelWindow& window, std::string_view exeName);

// Walks the game-class windows in order; each title read (first 79 bytes) is
// handed to `logTitle`. The first whose title holds `gameName` is brought to
// the foreground and the walk stops. True when a window was raised.
bool RaiseGameWindow(GameWindows& windows, std::string_view gameName, std::string_view exeName,
                     const std::function<void(std::string_view)>& logTitle);

// Activates and raises the window, twice, writing the diagnostics
// "BringWindowToTop OK/n" and "SetForegroundWindow OK/n" (or "... Error %d/n")
// to the standard output. Returns 1.
int BringToForeground(GameWindows& windows, WindowId id);

}  // namespace varkoth
