// A download's percentages on their way to the page: posted to the UI
// thread without the download ever waiting for it, and handed to the
// progress operation (ProgressMessage) in order, all that wait in one
// posted call. Post from the download's thread; Flush, on the same thread,
// waits until every posted percentage is on the page (so the run's next
// journal lines come after the progress lines).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/launcher.h"

namespace varkoth {

class PageProgress {
  public:
    explicit PageProgress(Launcher& launcher);

    void Post(int percent);
    void Flush();

  private:
    struct Queue {
        std::mutex mutex;
        std::vector<int> waiting;  // guarded by mutex
        bool posted = false;       // a delivery is queued; guarded by mutex
        void Deliver(Launcher& launcher);
    };

    Launcher& launcher_;
    // Shared with the posted calls, which may run after this object is gone.
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    bool any_ = false;  // a percentage was posted
};

}  // namespace varkoth
