// The one funnel to the UI thread. The UI thread owns the window, the page and
// the dialogs; any other thread reaches them only through Invoke, which runs
// the call on the UI thread and waits for it to finish, or Post, which queues
// it and returns at once. Calls from one thread run in the order they were
// made, posted or invoked. Timers tick on the UI thread. Both are safe from
// any thread; called on the UI thread they run the call directly.
#pragma once

#include <functional>

namespace varkoth {

class UiDispatch {
  public:
    virtual ~UiDispatch() = default;
    virtual void Invoke(const std::function<void()>& call) = 0;
    virtual void Post(std::function<void()> call) = 0;
    // Starts (or replaces) the timer with this id; tick runs on the UI thread.
    virtual void StartTimer(int id, int periodMs, std::function<void()> tick) = 0;
    virtual void StopTimer(int id) = 0;
};

}  // namespace varkoth
