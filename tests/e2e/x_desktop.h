// The X desktop the end-to-end tests play the player on (Xvfb with openbox,
// see run_windowed.sh): finding windows, clicking into the launcher's page
// and answering message boxes with the keyboard, all through xdotool.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace varkoth::e2e {

struct WindowBox {
    std::string id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The first visible window whose title matches the pattern (xdotool's
// regular expression), once there is one within the time.
std::optional<WindowBox> WaitForWindow(const std::string& titlePattern,
                                       std::chrono::milliseconds timeout);

// Whether the X server says this window is gone or no longer mapped. A query
// that fails (a busy server, xwininfo cut off) is not an answer: false, so
// callers wait on rather than take a box for answered.
bool WindowGone(const WindowBox& window);

// Moves the pointer to the screen point and clicks the left button.
bool ClickAt(int x, int y);

// Activates the window and presses Return in it (the default button of a
// message box). False, with nothing pressed, when the window did not become
// the active one.
bool PressReturnIn(const WindowBox& window);

// Saves the whole screen as a PNG.
bool SaveScreenshot(const std::string& path);

}  // namespace varkoth::e2e
