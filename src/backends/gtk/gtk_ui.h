// UiDispatch on the GLib main loop. The thread that constructs it is the UI
// thread (the one that runs gtk_main). Invoke from another thread queues the
// call on the default main context and waits until it has run; an exception
// it throws is rethrown to the caller. Post queues the call the same way
// (GLib runs idle calls of one priority in the order they were queued) and
// returns; what a posted call throws is dropped. Both run the call at once on
// the UI thread. Timers are GLib timeouts on the UI thread; starting a timer whose
// id is running replaces it. Every method is safe from any thread.
#pragma once

#include <map>
#include <thread>

#include "platform/ui_dispatch.h"

namespace varkoth {

class GtkUi final : public UiDispatch {
  public:
    GtkUi();
    ~GtkUi() override;
    GtkUi(const GtkUi&) = delete;
    GtkUi& operator=(const GtkUi&) = delete;

    void Invoke(const std::function<void()>& call) override;
    void Post(std::function<void()> call) override;
    void StartTimer(int id, int periodMs, std::function<void()> tick) override;
    void StopTimer(int id) override;

    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

  private:
    std::thread::id uiThread_;
    std::map<int, unsigned> timers_;  // id -> GLib source id; UI thread only
};

}  // namespace varkoth
