// Package download into a file, with progress to the page and the stall
// watchdog.
#pragma once

#include <string>

#include "shell/launcher.h"

namespace varkoth {

// Update worker only. 1 when the transfer ended (complete, or stopped because
// runFlag became "0"), 0 on failure. Stops early, with 0, when the watchdog
// asks the run to stop (RunState::stopRequested).
int DownloadFile(Launcher& launcher, const std::string& address, const std::string& path);

// One tick of the watchdog, on the UI thread, once a second while a package
// installation downloads (timer id 1).
void DownloadWatchdog(Launcher& launcher);

}  // namespace varkoth
