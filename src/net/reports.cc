#include "net/reports.h"

namespace varkoth {

// Placeholders until reporting lands.
void SendProgressReport(Launcher&, int) {}
void SendGameStartedReport(Launcher&) {}
void SendStartFailureReport(Launcher&, int) {}

}  // namespace varkoth
