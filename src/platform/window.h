// The launcher's main window as the subsystems see it. UI thread only (other
// threads go through UiDispatch::Invoke).
#pragma once

namespace varkoth {

struct Point {
    int x = 0;
    int y = 0;
};

class Window {
  public:
    virtual ~Window() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Minimise() = 0;
    // Top-left corner on the screen.
    virtual Point Position() const = 0;
    virtual void MoveTo(Point topLeft) = 0;
};

}  // namespace varkoth
