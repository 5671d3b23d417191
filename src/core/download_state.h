// Process-wide counters of the package download, shared by DownloadFile (the
// update worker) and DownloadWatchdog (the UI thread's one-second timer).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace varkoth {

inline constexpr std::uint32_t kStallTicksToStop = 20;
// The rate floor (a setting) is judged over this many ticks (seconds).
inline constexpr std::size_t kRateWindowTicks = 60;

struct DownloadState {
    std::atomic<std::uint64_t> downloadedBytes{0};  // written by the download
    std::atomic<std::uint64_t> lastSeenBytes{0};    // written by the watchdog (reset per download)
    std::atomic<std::uint32_t> stallTicks{0};       // written by the watchdog
    // The counts of the last ticks, oldest first, since the download's first
    // bytes; the watchdog's alone (UI thread).
    std::deque<std::uint64_t> recentCounts;
};

}  // namespace varkoth
