// The record a fault-injection run shares between the test that drives it and
// every process of the road it watches (the launcher and the unpacker it
// starts). It lives in a file the test creates; each process maps it once, at
// load time, before the unpacker shuts itself in, so the count goes on across
// processes and through the unpacker's confinement. Plain data only: the
// library that writes it is C-like and the layout must match on both sides.
#pragma once

#include <atomic>
#include <cstdint>

namespace varkoth::crash {

// What happens at the target step.
enum class FaultAction : std::int32_t {
    kCount = 0,     // nothing: the run only counts (and traces) its steps
    kKill = 1,      // the road's processes end there, as a kill -9 would end them
    kNoSpace = 2,   // the call fails with ENOSPC and the road goes on
    kIoError = 3,   // the call fails with EIO and the road goes on
    kDiskFull = 4,  // from the target step on every change but a deletion fails
                    // with ENOSPC, as on a disk that has filled up
};

inline constexpr int kTraceEntries = 4096;
inline constexpr int kTraceText = 200;

struct FaultState {
    std::int64_t target;  // 1-based step acted on (the first, for kDiskFull); 0: none
    FaultAction action;
    std::atomic<std::int32_t> dead;         // set at a kill point: no step runs after it
    std::atomic<std::int64_t> steps;        // steps taken so far, all processes together
    std::atomic<std::int32_t> hit;          // the target step was reached
    char hitStep[kTraceText];               // "what path" of the target step
    char trace[kTraceEntries][kTraceText];  // "pid what path" of step n at [n - 1]
};

// Environment of a watched process: the state file, the folder whose changes
// count as steps (an absolute path without a trailing '/') and a file name
// below it that never counts (the journal, which is no step of the road).
inline constexpr char kStateVariable[] = "VARKOTH_FAULT_STATE";
inline constexpr char kRootVariable[] = "VARKOTH_FAULT_ROOT";
inline constexpr char kSkipVariable[] = "VARKOTH_FAULT_SKIP";

}  // namespace varkoth::crash
