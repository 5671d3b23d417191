// Process-wide texts of the machine fingerprint. Written by fingerprint
// threads, read by the account requests on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/sync_text.h"

namespace varkoth {

struct FingerprintState {
    SyncText text;    // the query suffix, empty until the first run completes
    SyncText serial;  // chosen drive of the last completed run
    SyncText model;
    // One run at a time: a run started by a later page waits for the one
    // before, so the texts always hold the latest complete result.
    std::mutex runMutex;
    std::atomic<std::uint32_t> completedRuns{0};  // bumped after the texts; waitable
};

}  // namespace varkoth
