// Placing a delta package straight into the game run folder: the confined
// unpacker rebuilds each changed file from the base folder's copy and holds
// the result under a partial name beside its place in GAME/; once every
// result has matched its listed SHA-256 (and the game is not running and the
// record is gone), the files the delta does not touch are copied from the
// base folder into GAME/ and the held results are renamed into place. The
// base folder is only read, and no copy of the installation passes through
// the version folder: the road writes the changed files once and the others
// once, where the version-folder placement writes the whole installation
// twice.
//
// The road's lines and files are those of the patch through the version
// folder ("CreateGameRunForder", "Copy Base", then the record); the version
// folder is left empty (it goes with the next start, as always). Whatever the
// version-folder placement would meet between its copies (a running game, a
// record that cannot be removed or written, a copy that fails) makes this one
// hand the package back with GAME/'s held files removed, and the road takes
// the version folder instead.
//
// Crash safety: the record is removed before the first file in GAME/
// changes and written, after the file system's sync, only once every file is
// in place; a process killed before leaves partial names (swept by the next
// run), after that no record and a base folder as it was, so the next run
// patches again.
//
// On the run's own thread.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "core/launcher.h"
#include "update/install/run_record.h"
#include "update/placement/placement.h"

namespace varkoth {

class DeltaPlacement final : public Placement {
  public:
    // Null when the game is running or the record could not be written now
    // (then nothing changed). changedFiles: the delta's targets, paths below
    // the installation; outputBytes their sum.
    static std::unique_ptr<DeltaPlacement> Prepare(Launcher& launcher, const RunRecord& run,
                                                   std::set<std::string> changedFiles,
                                                   std::uint64_t outputBytes);

    // The delta applied from the download file; nothing when it was handed
    // back (GAME/ holds nothing new of it).
    std::optional<int> Unpack(const ExtractOptions& options) override;
    bool HoldsExecutable() const override { return true; }  // the base folder's, else the delta's
    // "CreateGameRunForder" when GAME/ was made, then "Copy Base".
    Placed Place() override;
    // The version folder gets a copy of GAME/, whole by then, to start
    // from; when even that copy fails (the disk is full), GAME/ itself.
    StartFolder WithoutRecord() override;

  private:
    DeltaPlacement(Launcher& launcher, const RunRecord& run) : launcher_(launcher), run_(run) {}

    Launcher& launcher_;
    const RunRecord& run_;
    std::set<std::string> changedFiles_;
    std::uint64_t outputBytes_ = 0;
    bool gameExisted_ = false;
};

}  // namespace varkoth
