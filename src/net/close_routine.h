// The close routine: the launcher's single way to end. Safe from the UI
// thread and the update worker.
#pragma once

#include <string>

#include "shell/launcher.h"

namespace varkoth {

// Journals "CLose <reason>", sends the close report with the journal trail,
// tells the hall in the hall edition and ends the process with exit code 0.
// Returns (doing nothing) only when it refuses: during the first 120 seconds
// of an update run while canQuit is "0".
void CloseRoutine(Launcher& launcher, const std::string& reason);

}  // namespace varkoth
