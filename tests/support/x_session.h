// The X display a windowed or end-to-end test runs on (Xvfb with openbox,
// see run_windowed.sh), seen as a person sees it: the top-level windows (the
// window manager's client list), their titles and places, the active window,
// the pixels on the screen, and input sent through the X server with xdotool
// (pointer and keyboard, as a person would; every call bounded in time).
// Uses ::Window for X window ids; a window that went away between two
// questions reads as gone, never as an error that ends the test program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Xlib's two types, declared as Xlib declares them, without its header: its
// macros (None, Bool, Status) clash with names in other headers.
struct _XDisplay;
typedef struct _XDisplay Display;
typedef unsigned long Window;

namespace varkoth::test {

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct Pixel {
    int r = 0, g = 0, b = 0;
    bool operator==(const Pixel&) const = default;
};

class XSession {
  public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return display_ != nullptr; }
    // For a test that makes windows of its own.
    Display* display() const { return display_; }

    // Top-level client windows of the process, as the window manager lists them.
    std::vector<::Window> ClientsOf(pid_t pid) const;
    std::string Title(::Window w) const;
    // A window that belongs to another (a dialog of the main window).
    bool IsTransient(::Window w) const;
    bool IsIconic(::Window w) const;
    bool HasIcon(::Window w) const;
    // A viewable client of the process with this title (0 when none came).
    ::Window WaitForWindow(pid_t pid, const std::string& title, bool transient,
                           std::chrono::seconds limit = std::chrono::seconds(30)) const;
    // A viewable client of any process whose whole title matches the regular
    // expression (ECMAScript), larger than a pixel (0 when none came).
    ::Window WaitForTitle(const std::string& pattern, std::chrono::milliseconds limit) const;
    // A pop-up menu shown anywhere on the screen.
    bool WaitForPopUpMenu(std::chrono::seconds limit = std::chrono::seconds(30)) const;
    bool WaitUntilGone(pid_t pid, ::Window w,
                       std::chrono::seconds limit = std::chrono::seconds(30)) const;
    // Destroyed or no longer shown.
    bool Gone(::Window w) const;

    // A window manager runs on the display.
    bool Managed() const;
    // The window manager's active window (0 when none).
    ::Window Active() const;
    // The window manager's client list as text, for a failing test's report.
    std::string Describe() const;

    ScreenPoint Origin(::Window w) const;  // top-left corner on the screen
    ScreenPoint Size(::Window w) const;
    // Screen pixels, left to right.
    std::vector<Pixel> Pixels(int x, int y, int width) const;
    // A picture of the whole screen (PNG), for a person to look at.
    bool SaveScreen(const std::string& file) const;

    // The window manager's close (as a taskbar or a title-bar button asks).
    void RequestClose(::Window w) const;
    // Activates the window and presses Return in it (the default button of a
    // message box). False, with nothing pressed, when the window did not
    // become the active one: the key never goes to another window, where it
    // could press a button of the page.
    bool PressReturnIn(::Window w) const;

  private:
    bool Viewable(::Window w) const;
    Display* display_ = nullptr;
};

// Input through the X server; false when xdotool failed.
bool Click(ScreenPoint at, int button = 1);
// Activates the window (through the window manager), then types the keys
// (xdotool key names, separated by blanks).
void PressKeys(::Window target, const std::string& keys);
// Types keys into whatever has the keyboard (an open menu, say).
void TypeKeys(const std::string& keys);
// Presses at one point, moves to another, releases.
void Drag(ScreenPoint from, ScreenPoint to);

}  // namespace varkoth::test
