// Reports to the operator's web service on "/vvapi/loadexe_area.ashx". Their
// answers are ignored; a failed report is lost silently.
#pragma once

#include "shell/launcher.h"

namespace varkoth {

// Progress report with str=20 (start) or str=100 (end); elapsed 0 counts as 1.
void SendProgressReport(Launcher& launcher, int value);
// Game-started report (str=over, elapsed seconds since startTime, 0 as 1);
// sets lastReportTime.
void SendGameStartedReport(Launcher& launcher);
// Journals "Failed to start the game" + failure value and reports it.
void SendStartFailureReport(Launcher& launcher, int code);

}  // namespace varkoth
