/*
 * Builds report paths from the uid and sends them through HttpGet, neither forced nor raw,
 * ignoring the answers. Each elapsed time reads the clock once, stores that reading as
 * lastReportTime and subtracts startTime.
 */
#include "net/reports.h"

#include <cstdint>

#include "net/http_get.h"

namespace varkoth {

namespace {

// Seconds since startTime, taking the time as lastReportTime.
std::int64_t Elapsed(Launcher& launcher) {
    std::int64_t now = launcher.platform.clock.Now();
    launcher.ctx.lastReportTime = now;
    return now - launcher.ctx.startTime.load();
}

std::string ElapsedAtLeastOne(Launcher& launcher) {
    std::int64_t elapsed = Elapsed(launcher);
    return std::to_string(elapsed == 0 ? 1 : elapsed);
}

}  // namespace

std::string ReportPath(const Launcher& launcher) {
    return "/vvapi/loadexe_area.ashx?uid=" + launcher.ctx.uid.get();
}

void SendProgressReport(Launcher& launcher, int value) {
    HttpGet(launcher,
            ReportPath(launcher) + "&str=" + std::to_string(value) +
                "&times=" + ElapsedAtLeastOne(launcher),
            0, 0);
}

void SendGameStartedReport(Launcher& launcher) {
    HttpGet(launcher, ReportPath(launcher) + "&str=over&times=" + ElapsedAtLeastOne(launcher), 0,
            0);
}

void SendStartFailureReport(Launcher& launcher, int code) {
    // Returning before Elapsed also leaves lastReportTime untouched for code 0.
    if (code == 0)
        return;
    // Example: code 3 after 42 seconds gives -30042. The times field carries this negative value
    // in place of an elapsed count.
    std::int64_t failure = -(10000 * static_cast<std::int64_t>(code) + Elapsed(launcher));
    launcher.WriteJournal("Failed to start the game" + std::to_string(failure));
    HttpGet(launcher, ReportPath(launcher) + "&str=over&times=" + std::to_string(failure), 0, 0);
}

}  // namespace varkoth
