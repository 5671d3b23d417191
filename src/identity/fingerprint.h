// The machine fingerprint: disk model and serial turned into the query suffix
// of the account requests.
//
// A run probes the disks (ATA IDENTIFY where permitted, then sysfs), takes
// the first accepted drive, and publishes its serial, model and suffix into
// the launcher's FingerprintState; text is replaced whole, so a reader sees
// either the previous suffix or the new one. A run that fails leaves the
// previous texts in place. Runs never overlap.
#pragma once

#include <string_view>

#include "core/fingerprint_state.h"
#include "core/launcher.h"
#include "identity/disk_probes.h"

namespace varkoth {

// Starts a fingerprint thread; it writes launcher.fingerprint when done.
void StartFingerprintThread(Launcher& launcher);

// The first accepted drive over all probes, in probe order; empty texts when
// no drive is accepted.
DriveTexts ProbeDisks(const DiskRoots& roots);

// One whole run on the calling thread.
void RunFingerprint(const DiskRoots& roots, std::string_view key, FingerprintState& state);

}  // namespace varkoth
