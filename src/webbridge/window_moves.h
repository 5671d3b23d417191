// The page's window commands: MoveWnd moves the main window by an offset,
// WobbleWnd shakes it. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/launcher.h"
#include "platform/window.h"

namespace varkoth {

// The shake: 50 moves around the corner the window had when it began, each
// offset in -20..19 on both axes, 50 ms apart. The pauses run on a UI timer
// instead of blocking the UI thread; the window stays at the last offset.
inline constexpr int kWobbleTimerId = 2;
inline constexpr int kWobbleMoves = 50;
inline constexpr int kWobblePauseMs = 50;

// "dx|dy" with the leading decimal integer of each side (0 when there is
// none). None without a "|".
std::optional<Point> ParseMoveOffset(std::string_view text);

// Moves the window by the offset; does nothing without "|" or for an
// argument over 199 bytes.
void MoveWnd(Launcher& launcher, const std::string& argument);

// Starts the shake; a shake already running starts its 50 moves over around
// the same corner.
void WobbleWnd(Launcher& launcher);

}  // namespace varkoth
