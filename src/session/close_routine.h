// The close routine: the launcher's single way to end. Safe from the UI
// thread and the update worker; the process ends on the calling thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/launcher.h"

namespace varkoth {

// How long after startTime an update run that may not be left (canQuit "0")
// refuses a close.
inline constexpr std::int64_t kCloseGuardSeconds = 120;

// Journals "CLose <reason>", sends the close report with the journal trail
// (forced unless closeForced is "0"), tells the hall in the hall edition and
// ends the process with exit code 0 without tearing anything down. Returns
// (doing nothing) only when it refuses: during the first 120 seconds of an
// update run while canQuit is "0".
void CloseRoutine(Launcher& launcher, const std::string& reason);

}  // namespace varkoth
