#include "net/close_routine.h"

namespace varkoth {

// Placeholder until reporting lands.
void CloseRoutine(Launcher& launcher, const std::string& reason) {
    launcher.WriteJournal("CLose " + reason);
    launcher.platform.processes.Exit(0);
}

}  // namespace varkoth
