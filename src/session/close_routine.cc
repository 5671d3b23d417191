/*
 * Ends the launcher unless an unfinished update run is still inside its guard window. Otherwise it
 * journals the close, reports it with the journal trail, tells the hall and exits on the calling
 * thread with no cleanup.
 */
#include "session/close_routine.h"

#include "net/http_get.h"
#include "net/reports.h"

namespace varkoth {

void CloseRoutine(Launcher& launcher, const std::string& reason) {
    LauncherContext& ctx = launcher.ctx;
    if (ctx.updateActive && ctx.canQuit == "0") {
        std::int64_t now = launcher.platform.clock.Now();
        // lastReportTime is set before the guard check, so even a refused close records its time.
        // For example, startTime 1000 and now 1100 give 100 < 120, and the call returns.
        ctx.lastReportTime = now;
        if (now - ctx.startTime.load() < kCloseGuardSeconds)
            return;
    }
    launcher.WriteJournal("CLose " + reason);
    // The trail already ends with the line just written.
    HttpGet(launcher, ReportPath(launcher) + "&str=close&state=" + ctx.journalTrail.get(),
            ctx.closeForced == "0" ? 0 : 1, 0);
    if (ctx.HallEdition() && launcher.hall != nullptr)
        launcher.hall->Send("OpenVGame", 1);
    launcher.platform.processes.Exit(0);
}

}  // namespace varkoth
