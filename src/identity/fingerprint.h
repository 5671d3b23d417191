// The machine fingerprint: disk model and serial turned into the query suffix
// of the account requests.
#pragma once

#include "shell/launcher.h"

namespace varkoth {

// Starts a fingerprint thread; it writes launcher.fingerprint when done.
void StartFingerprintThread(Launcher& launcher);

}  // namespace varkoth
