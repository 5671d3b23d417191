// Installing a package: the second half of an update run, on the run's
// thread. Downloads the chosen package (falling back once to the other
// resource address), checks and unpacks it into the version folder, refreshes
// the base folder after a full package, copies the result into the game run
// folder, records the version and starts the game. Every failure ends the run
// with its journal line and the load-error prompt.
//
// With signing keys configured (VARKOTH_MANIFEST_KEY), each address must
// first give a signed SHA-256 list naming the package, and the package's
// digest, taken as it is written, must match before it is unpacked; an
// address that fails either check is treated as one whose download failed.
//
// Crash safety: the version record is removed before the game run folder is
// touched and written again (atomically) only after the copy is complete, so
// a launcher that dies anywhere leaves a state the next run's tests send back
// through an update.
#pragma once

#include "core/launcher.h"
#include "update/run_record.h"

namespace varkoth {

void InstallPackage(Launcher& launcher, RunRecord& run);

}  // namespace varkoth
