// Process-wide values of the update run, shared by all runs of a process.
//
// The run thread: each start step stores its new worker here, and the new
// worker first joins the one it replaced, so at most one run works at a time
// even while a retry briefly overlaps the ending run. The watchdog stops a
// downloading run through the run's stop (a std::stop_source made anew for
// each run); no thread is ever killed.
#pragma once

#include <atomic>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/sync_text.h"

namespace varkoth {

struct RunState {
    RunState() = default;
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;
    // A launcher ends through the close routine, never by destruction; a
    // launcher destroyed anyway (tests, benchmarks) waits for its run first.
    ~RunState() { JoinAll(); }

    std::atomic<int> runCounter{0};  // incremented at the start of each run
    SyncText runStamp;               // "%Y%m%d%H%M%S" of the latest run's start
    // The running update's stop: the download watchdog asks it, the run's
    // transfers and unpacker obey it, and the run then ends with the
    // watchdog's prompt. Any thread.
    void RenewStop() {
        std::lock_guard lock(stopMutex_);
        stop_ = std::stop_source();
    }
    void RequestStop() {
        std::lock_guard lock(stopMutex_);
        stop_.request_stop();
    }
    std::stop_token StopToken() const {
        std::lock_guard lock(stopMutex_);
        return stop_.get_token();
    }
    bool StopRequested() const { return StopToken().stop_requested(); }
    // Set while the run's thread is inside the close routine: the launcher
    // is ending, so nothing that unwinds from there is a failure of the run.
    std::atomic<bool> closeCalled{false};
    // Ticks of the hide ticker after a hall-edition game start; never reset.
    std::atomic<int> hideTicks{0};

    std::mutex threadMutex;
    std::thread thread;  // the latest run's worker; guarded by threadMutex

  private:
    mutable std::mutex stopMutex_;
    std::stop_source stop_;  // guarded by stopMutex_

  public:

    // Waits until no run thread is left (a run that retries hands over to
    // the next one, which is waited for too). Not from a run thread.
    void JoinAll() {
        for (;;) {
            std::thread t;
            {
                std::lock_guard lock(threadMutex);
                t = std::move(thread);
            }
            if (!t.joinable())
                return;
            t.join();
        }
    }
};

}  // namespace varkoth
