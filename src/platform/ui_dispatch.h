// The one funnel to the UI thread. The UI thread owns the window, the page and
// the dialogs; any other thread reaches them only through Invoke, which runs
// the call on the UI thread and waits for it to finish. Timers tick on the UI
// thread. Invoke is safe from any thread; called on the UI thread it runs the
// call directly.
#pragma once

#include <functional>

namespace varkoth {

class UiDispatch {
  public:
    virtual ~UiDispatch() = default;
    virtual void Invoke(const std::function<void()>& call) = 0;
    // Starts (or replaces) the timer with this id; tick runs on the UI thread.
    virtual void StartTimer(int id, int periodMs, std::function<void()> tick) = 0;
    virtual void StopTimer(int id) = 0;
};

}  // namespace varkoth
