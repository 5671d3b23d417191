// Process-wide values of the update run, shared by all runs of a process.
#pragma once

#include <atomic>

#include "shell/sync_text.h"

namespace varkoth {

struct RunState {
    std::atomic<int> runCounter{0};  // incremented at the start of each run
    SyncText runStamp;               // "%Y%m%d%H%M%S" of the latest run's start
    // Set by the download watchdog to stop the running update; the transfer
    // obeys it and the run then ends with the watchdog's prompt.
    std::atomic<bool> stopRequested{false};
};

}  // namespace varkoth
