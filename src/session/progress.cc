/*
 * Shows the text through the page script. In mode 1 it also tracks the update: any positive
 * percent marks it active, 1 and 100 each send their report once, and 21, 40, 60 and 80 are
 * journaled.
 */
#include "session/progress.h"

#include <cstdio>

#include "net/reports.h"

namespace varkoth {

void Progress(Launcher& launcher, const std::string& text, int percent, int mode) {
    // A page without the function is not an error: the milestones still count.
    launcher.platform.page.CallScript("progressvalue1", {text});
    if (mode != 1)
        return;
    LauncherContext& ctx = launcher.ctx;
    PageState& page = launcher.page;
    // Zero or negative percentages leave updateActive as it was.
    if (percent > 0)
        ctx.updateActive = true;
    switch (percent) {
        case 1:
            // The flag on the page state keeps a repeated 1 from sending a second start report.
            if (!page.progressStartSent) {
                page.progressStartSent = true;
                SendProgressReport(launcher, 20);
            }
            break;
        case 21:
        case 40:
        case 60:
        case 80:
            launcher.WriteJournal("pro " + std::to_string(percent));
            break;
        case 100:
            // Clearing updateActive ends the run, so CloseRoutine's guard no longer refuses a
            // close.
            ctx.updateActive = false;
            launcher.WriteJournal("pro over");
            if (!page.progressEndSent) {
                page.progressEndSent = true;
                SendProgressReport(launcher, 100);
            }
            break;
        default:
            break;
    }
}

void ProgressMessage(Launcher& launcher, int percent) {
    char text[64];
    // For example, percent 45 becomes "0.450000". Even INT_MIN gives "-21474836.480000", which
    // fits in 64 bytes.
    std::snprintf(text, sizeof text, "%f", percent / 100.0);
    Progress(launcher, text, percent, 1);
}

}  // namespace varkoth
