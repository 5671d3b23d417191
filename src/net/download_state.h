// Process-wide counters of the package download, shared by DownloadFile (the
// update worker) and DownloadWatchdog (the UI thread's one-second timer).
#pragma once

#include <atomic>
#include <cstdint>

namespace varkoth {

inline constexpr std::uint32_t kStallTicksToStop = 20;

struct DownloadState {
    std::atomic<std::uint64_t> downloadedBytes{0};  // written by the download
    std::atomic<std::uint64_t> lastSeenBytes{0};    // written by the watchdog (reset per download)
    std::atomic<std::uint32_t> stallTicks{0};       // written by the watchdog
};

}  // namespace varkoth
