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
    // A power cut: the road's processes end there as at kKill, then the test
    // drops from the install folder what the disk was not given (FileRecord).
    kPowerCut = 5,      // every file not on the disk lost but the version record
    kPowerCutHalf = 6,  // the file written last written back halfway, the rest whole
};

// What is known to be on the disk of one file (inode) the road changed. The
// file's bytes before `durable` are on the disk (kWhole: all of them); a
// power cut cuts the file back to it. Names (made, renamed, removed) are
// journalled in order by the file systems the road meets, so they are all
// kept; only data is lost. A file the road never changed is on the disk.
struct FileRecord {
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t durable;
    std::int64_t changed;  // order of its last data change (0: none since its last sync)
};
inline constexpr std::int64_t kWhole = INT64_MAX;
inline constexpr int kFileRecords = 2048;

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
    // The files the road changed, guarded by filesLock (a spin lock: the
    // processes share no other lock).
    std::atomic<std::int32_t> filesLock;
    std::int32_t fileCount;
    std::int32_t filesOverflow;  // a file did not fit: the cut cannot be judged
    std::int64_t changes;        // data changes so far, for FileRecord::changed
    FileRecord files[kFileRecords];
};

// Environment of a watched process: the state file, the folder whose changes
// count as steps (an absolute path without a trailing '/') and a file name
// below it that never counts (the journal, which is no step of the road).
inline constexpr char kStateVariable[] = "VARKOTH_FAULT_STATE";
inline constexpr char kRootVariable[] = "VARKOTH_FAULT_ROOT";
inline constexpr char kSkipVariable[] = "VARKOTH_FAULT_SKIP";

}  // namespace varkoth::crash
