#include "net/download.h"

#include "core/launcher.h"

#include <algorithm>

namespace varkoth {

void DownloadWatchdog(Launcher& launcher) {
    DownloadState& d = launcher.download;
    std::uint64_t now = d.downloadedBytes.load();
    std::uint64_t previous = d.lastSeenBytes.exchange(now);
    // A download that has not written its first byte is never judged slow.
    if (previous == 0) {
        d.stallTicks = 0;
        d.recentCounts.clear();
        return;
    }
    // A new download reset the count since the last tick: all of it is new.
    std::uint64_t delta = now >= previous ? now - previous : now;
    if (delta == 0) {
        if (++d.stallTicks >= kStallTicksToStop) {
            d.stallTicks = 0;
            launcher.platform.ui.StopTimer(1);
            launcher.run.RequestStop();
            return;
        }
    } else {
        d.stallTicks = 0;
    }
    // Bytes that keep coming but fewer than the floor over a whole window:
    // a trickle is stopped as a stall is (a new download's count starts
    // below the window's, and is then all new).
    d.recentCounts.push_back(previous);
    if (d.recentCounts.size() > kRateWindowTicks)
        d.recentCounts.pop_front();
    // A download capped below the floor (VARKOTH_MAX_RATE) is slow on
    // purpose: the floor then stays under half the cap.
    const Settings& settings = launcher.ctx.settings;
    const std::uint64_t floor = settings.maxRate > 0
                                    ? std::min(settings.downloadRateFloor, settings.maxRate / 2)
                                    : settings.downloadRateFloor;
    const std::uint64_t oldest = d.recentCounts.front();
    const std::uint64_t moved = now >= oldest ? now - oldest : now;
    if (floor > 0 && d.recentCounts.size() == kRateWindowTicks &&
        moved < floor * kRateWindowTicks) {
        launcher.WriteJournal("Download too slow, bytes in the last minute:" +
                              std::to_string(moved));
        d.stallTicks = 0;
        d.recentCounts.clear();
        launcher.platform.ui.StopTimer(1);
        launcher.run.RequestStop();
        return;
    }
    launcher.WriteJournal("__" + std::to_string(now) + "===" + std::to_string(delta));
}

}  // namespace varkoth
