// Reports to the operator's web service on "/vvapi/loadexe_area.ashx", sent
// through HttpGet (raw 0, so the report suffix is appended and reportsOff
// suppresses those that are not forced). Their answers are ignored; a failed
// report is lost silently. Each one sets lastReportTime to the time it
// measured its elapsed seconds from startTime. Safe from any thread.
#pragma once

#include <string>

#include "core/launcher.h"

namespace varkoth {

// "/vvapi/loadexe_area.ashx?uid=" + uid: the start of every report path.
std::string ReportPath(const Launcher& launcher);

// Progress report with str=20 (start) or str=100 (end); elapsed 0 counts as 1.
// The caller keeps it to once per process.
void SendProgressReport(Launcher& launcher, int value);
// Game-started report (str=over, elapsed seconds since startTime, 0 as 1).
void SendGameStartedReport(Launcher& launcher);
// Journals "Failed to start the game" + failure value and reports it; the
// value is -(10000 * code + elapsed seconds). Code 0 reports nothing.
void SendStartFailureReport(Launcher& launcher, int code);

}  // namespace varkoth
