#include "net/download.h"

namespace varkoth {

void DownloadWatchdog(Launcher& launcher) {
    DownloadState& d = launcher.download;
    std::uint64_t now = d.downloadedBytes.load();
    std::uint64_t previous = d.lastSeenBytes.exchange(now);
    // A download that has not written its first byte is never judged slow.
    if (previous == 0) {
        d.stallTicks = 0;
        return;
    }
    // A new download reset the count since the last tick: all of it is new.
    std::uint64_t delta = now >= previous ? now - previous : now;
    if (delta == 0) {
        if (++d.stallTicks >= kStallTicksToStop) {
            d.stallTicks = 0;
            launcher.platform.ui.StopTimer(1);
            launcher.run.stopRequested = true;
            return;
        }
    } else {
        d.stallTicks = 0;
    }
    launcher.WriteJournal("__" + std::to_string(now) + "===" + std::to_string(delta));
}

}  // namespace varkoth
