// The one launcher object of a process: the context, the journal and the
// desktop it runs on. Every subsystem works on it; there is no other global
// state. Created on the UI thread before any other thread starts; lives until
// the process ends.
#pragma once

#include <string_view>

#include "core/download_state.h"
#include "core/fingerprint_state.h"
#include "core/hall_channel.h"
#include "core/journal.h"
#include "core/launcher_context.h"
#include "core/page_state.h"
#include "core/run_state.h"
#include "platform/platform.h"

namespace varkoth {

struct Launcher {
    Launcher(const Settings& settings, Platform desktop)
        : ctx(settings), journal(ctx, desktop.clock), platform(desktop) {}
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    void WriteJournal(std::string_view message, int mode = 0) {
        journal.WriteJournal(message, mode);
    }

    LauncherContext ctx;
    Journal journal;
    Platform platform;

    // Process-wide values, each owned by its subsystem.
    DownloadState download;
    RunState run;
    PageState page;
    FingerprintState fingerprint;

    // The hall's side of the hall edition, registered by the program before
    // any other thread starts; never changed afterwards.
    HallChannel* hall = nullptr;
};

}  // namespace varkoth
