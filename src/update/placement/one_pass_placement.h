// Placing a full package in one pass: the unpacker writes every file into
// the base folder and into the game run folder from the same decoded bytes,
// holds them all under partial names until the package has unpacked whole,
// and puts them in place only once the run has judged it (the executable is
// there, the game is not running, the version record is gone). The package
// is written once per destination, read once, and never passes through the
// version folder.
//
// The road ends exactly as with the version-folder placement: the same
// journal lines in the same order, the same files, folders and record.
// Whatever that placement would end with a copy failure, a running game or
// a missing executable (a destination that refuses a file, no room for two
// copies, a record that cannot be removed or written) this one hands back
// untouched, and the run takes the other.
//
// Crash safety: the base folder is marked incomplete before the first
// partial file is written into it and unmarked after the last rename; the
// version record is removed before the first rename into the game run folder
// and written after the last. A process killed before the verdict leaves
// only partial names (swept by the next run); killed after it, a marked base
// folder and no record, which the next run repairs with the full package.
//
// On the run's own thread (Unpack may wait on another thread's ready).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/launcher.h"
#include "update/install/run_record.h"
#include "update/placement/placement.h"

namespace varkoth {

// Whether a full package may be placed in one pass now: the version folder
// holds nothing but the download (what else it held would go into GAME/
// too), the game is not running and the record can be written. Changes
// nothing.
bool OnePassMayRun(Launcher& launcher, const RunRecord& run);

class OnePassPlacement final : public Placement {
  public:
    // Once OnePassMayRun: the base folder made when missing and marked
    // incomplete, the game run folder's partial files swept. Null when the
    // run must take the version-folder placement (then nothing changed).
    static std::unique_ptr<OnePassPlacement> Prepare(Launcher& launcher, const RunRecord& run);
    // Undone unless its files went in place: the base folder gets back the
    // mark it had (and goes when this made it).
    ~OnePassPlacement() override;

    // ready, when set, is asked first once every file is held (it may wait
    // for the download's end): false drops the files and hands back.
    void WaitFor(std::function<bool()> ready) { ready_ = std::move(ready); }

    std::optional<int> Unpack(const ExtractOptions& options) override;
    bool HoldsExecutable() const override { return true; }  // placed only with it
    // The lines of the base refresh and of the copy into the game run
    // folder; the base folder unmarked.
    Placed Place() override;
    // The version folder gets a copy of the installation from the base
    // folder (a base version's version folder is the base folder); when even
    // that copy fails (the disk is full), the game run folder, whole.
    StartFolder WithoutRecord() override;

  private:
    OnePassPlacement(Launcher& launcher, const RunRecord& run) : launcher_(launcher), run_(run) {}
    void Abandon();

    Launcher& launcher_;
    const RunRecord& run_;
    std::function<bool()> ready_;
    bool baseExisted_ = false;
    bool baseWasIncomplete_ = false;
    bool gameExisted_ = false;
    bool placing_ = false;    // the files are being put in place
    bool abandoned_ = false;  // undone already
};

}  // namespace varkoth
