/*
 * Runs calls and repeating timers on the GLib main loop of the UI thread. Invoke hands a
 * PendingCall on its own stack to an idle source and blocks on its condition variable until
 * RunPending has run the call and recorded any exception. Post copies the call to the heap, and
 * DeletePosted frees it when the idle source goes away. Timers map the caller's id to a GLib
 * timeout source whose Timer data DeleteTimer frees when that source is removed.
 */
#include "backends/gtk/gtk_ui.h"

#include <glib.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace varkoth {

namespace {

// Lives on the waiting caller's stack; Invoke does not return before done is set, which keeps call
// and the rest valid while RunPending uses them.
struct PendingCall {
    const std::function<void()>* call = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;  // guarded by mutex
    std::exception_ptr error;
};

gboolean RunPending(gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    std::exception_ptr error;
    try {
        (*pending->call)();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(pending->mutex);
        pending->error = error;
        pending->done = true;
    }
    pending->finished.notify_one();
    return G_SOURCE_REMOVE;
}

gboolean RunPosted(gpointer data) {
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
        // Nobody waits for a posted call.
    }
    return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

struct Timer {
    std::function<void()> tick;
};

gboolean RunTick(gpointer data) {
    // A copy: the tick may stop or replace its own timer.
    std::function<void()> tick = static_cast<Timer*>(data)->tick;
    tick();
    // Continuing keeps the timeout repeating until StopTimer or the destructor removes its source.
    return G_SOURCE_CONTINUE;
}

void DeleteTimer(gpointer data) {
    delete static_cast<Timer*>(data);
}

}  // namespace

GtkUi::GtkUi() : uiThread_(std::this_thread::get_id()) {}

GtkUi::~GtkUi() {
    // Removing each source lets GLib run DeleteTimer for its Timer.
    for (const auto& [id, source] : timers_)
        g_source_remove(source);
}

void GtkUi::Invoke(const std::function<void()>& call) {
    if (OnUiThread()) {
        call();
        return;
    }
    PendingCall pending;
    pending.call = &call;
    // Always queued: g_main_context_invoke would run the call on this thread
    // whenever the UI thread happens not to be iterating its loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, RunPending, &pending, nullptr);
    // The predicate makes a spurious wakeup wait again, and it returns at once if RunPending
    // finished before this wait began.
    std::unique_lock lock(pending.mutex);
    pending.finished.wait(lock, [&] { return pending.done; });
    if (pending.error)
        std::rethrow_exception(pending.error);
}

void GtkUi::Post(std::function<void()> call) {
    if (OnUiThread()) {
        call();
        return;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, new std::function<void()>(std::move(call)),
                    DeletePosted);
}

void GtkUi::StartTimer(int id, int periodMs, std::function<void()> tick) {
    Invoke([&] {
        // Stopping first is what makes a new timer replace a running one with the same id.
        // StopTimer's own Invoke runs at once because this lambda is already on the UI thread.
        StopTimer(id);
        auto* timer = new Timer{std::move(tick)};
        timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(periodMs), RunTick,
                                         timer, DeleteTimer);
    });
}

void GtkUi::StopTimer(int id) {
    Invoke([&] {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        g_source_remove(it->second);
        timers_.erase(it);
    });
}

}  // namespace varkoth
