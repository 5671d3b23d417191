// The X display a windowed test runs on, seen as a person sees it: the
// top-level windows a process shows (through the window manager's client
// list), their titles and places, the pixels on the screen, and input sent
// through the X server with xdotool (pointer and keyboard, as a person
// would). Uses ::Window for X window ids.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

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
    // A pop-up menu shown anywhere on the screen.
    bool WaitForPopUpMenu(std::chrono::seconds limit = std::chrono::seconds(30)) const;
    bool WaitUntilGone(pid_t pid, ::Window w,
                       std::chrono::seconds limit = std::chrono::seconds(30)) const;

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

  private:
    bool Viewable(::Window w) const;
    Display* display_ = nullptr;
};

// Input through the X server.
void Click(ScreenPoint at, int button = 1);
// Activates the window (through the window manager), then types the keys.
void PressKeys(::Window target, const std::string& keys);
// Types keys into whatever has the keyboard (an open menu, say).
void TypeKeys(const std::string& keys);
// Presses at one point, moves to another, releases.
void Drag(ScreenPoint from, ScreenPoint to);

}  // namespace varkoth::test
