// The desktop's top-level windows as the hall link sees them: the managed
// windows with their class and title, and the two requests that bring one to
// the front. Not the launcher's own window (see window.h). Any thread may
// call; each call stands alone.
#pragma once

#include <string>
#include <vector>

namespace varkoth {

using WindowId = unsigned long;

struct TopLevelWindow {
    WindowId id = 0;
    std::string instance;     // first part of the window's class
    std::string windowClass;  // second part of the window's class
    std::string title;
};

class GameWindows {
  public:
    virtual ~GameWindows() = default;
    // The managed top-level windows in the window manager's order; empty
    // when there is no desktop to ask.
    virtual std::vector<TopLevelWindow> List() = 0;
    // Asks the window manager to make the window the active one. 0 on
    // success, else an error code.
    virtual int Activate(WindowId id) = 0;
    // Raises the window above the others. 0 on success, else an error code.
    virtual int Raise(WindowId id) = 0;
};

}  // namespace varkoth
