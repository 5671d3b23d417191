/*
 * Percentages wait in a shared Queue under its mutex. Only the first Post after a delivery
 * schedules a UI call, and that call drains the whole queue. Flush drains it through Invoke and
 * waits.
 */
#include "session/page_progress.h"

#include <utility>

#include "session/progress.h"

namespace varkoth {

PageProgress::PageProgress(Launcher& launcher) : launcher_(launcher) {}

void PageProgress::Queue::Deliver(Launcher& launcher) {
    std::vector<int> percents;
    {
        std::lock_guard lock(mutex);
        // Swapping the list out under the lock and delivering after it lets Post keep adding
        // during page updates. Clearing posted makes the next Post schedule a fresh delivery.
        percents.swap(waiting);
        posted = false;
    }
    for (int percent : percents)
        ProgressMessage(launcher, percent);
}

void PageProgress::Post(int percent) {
    any_ = true;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->waiting.push_back(percent);
        // A delivery is already queued and will pick up this percentage too.
        if (std::exchange(queue_->posted, true))
            return;
    }
    Launcher& l = launcher_;
    // The call holds the queue through shared_ptr, so it stays valid after this object is gone.
    // The launcher is captured by reference.
    l.platform.ui.Post([&l, queue = queue_] { queue->Deliver(l); });
}

void PageProgress::Flush() {
    if (!any_)
        return;
    Launcher& l = launcher_;
    // Invoke runs after this thread's earlier posts. It finds the queue empty if they drained it,
    // or delivers the rest itself.
    l.platform.ui.Invoke([&l, queue = queue_] { queue->Deliver(l); });
}

}  // namespace varkoth
