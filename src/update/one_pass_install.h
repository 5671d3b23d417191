// Installing a full package in one pass: the unpacker writes every file into
// the base folder and into the game run folder from the same decoded bytes,
// holds them all under partial names until the package has unpacked whole,
// and puts them in place only once the run has judged it (the executable is
// there, the game is not running, the version record is gone). The package
// is written once per destination, read once, and never passes through the
// version folder.
//
// The road ends exactly as the unpack-copy-copy road does: the same journal
// lines in the same order, the same files, folders and record. Whatever that
// road would end with a copy failure, a running game or a missing executable
// (a destination that refuses a file, no room for two copies, a record that
// cannot be removed or written) the one-pass attempt hands back untouched,
// and the run takes the unpack-copy-copy road instead.
//
// Crash safety: the base folder is marked incomplete before the first
// partial file is written into it and unmarked after the last rename; the
// version record is removed before the first rename into the game run folder
// and written after the last. A process killed before the verdict leaves
// only partial names (swept by the next run); killed after it, a marked base
// folder and no record, which the next run repairs with the full package.
//
// On the run's own thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "archive/extract_package.h"
#include "core/launcher.h"
#include "update/run_record.h"

namespace varkoth {

// What the one-pass road found before it wrote anything.
struct OnePassInstall {
    bool baseExisted = false;
    bool baseWasIncomplete = false;
    bool gameExisted = false;
    bool placing = false;  // the files are being put in place
};

// Whether a full package may take the one-pass install now: the version
// folder holds nothing but the download (what else it held would go into
// GAME/ too), the game is not running and the record can be written. Changes
// nothing.
bool OnePassMayRun(Launcher& launcher, const RunRecord& run);

// Prepares a full package's one-pass install once OnePassMayRun: the base
// folder exists (made when missing) and is marked incomplete, the game run
// folder holds no partial files. Nothing when the run must take the
// unpack-copy-copy road (then nothing changed).
std::optional<OnePassInstall> PrepareOnePass(Launcher& launcher, const RunRecord& run);

// Unpacks the downloaded package into both folders and, when it is whole,
// puts it in place. The unpacker's code, or nothing when the run must take
// the unpack-copy-copy road instead (the attempt is then undone). ready,
// when given, is asked first once every file is held (it may wait for the
// download's end): false drops the files, and the attempt is undone.
std::optional<int> UnpackOnePass(Launcher& launcher, const RunRecord& run, OnePassInstall& install,
                                 const ExtractOptions& options,
                                 const std::function<bool()>& ready = {});

// After a failed unpacking: the base folder, which kept every file, gets
// back the mark it had.
void AbandonOnePass(const RunRecord& run, const OnePassInstall& install);

// After "7z Find OK": the lines of the base refresh and of the copy into the
// game run folder, the record, the version folder's removal. The folder
// choice for the game start: "1" (the game run folder) once the record is
// written, else "0" (the version folder, which then gets a copy of the
// installation; "1" when even that copy fails).
std::string FinishOnePass(Launcher& launcher, const RunRecord& run, const OnePassInstall& install);

}  // namespace varkoth
