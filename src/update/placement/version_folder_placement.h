// Placing a package through the version folder, as every patch is placed
// and a full package whenever it cannot go in one pass: unpacked into the
// version folder (marked incomplete meanwhile; every file held under its
// partial name until the whole package is in and the executable is there,
// in the package or already in the folder under a patch), then, after a
// full package, copied into the base folder (the base refresh, marked
// meanwhile; its failure does not stop the road), then copied into the game
// run folder once the record is removed.
//
// A package that fails, or lacks the executable, leaves nothing of itself.
// On the run's own thread.
#pragma once

#include "core/launcher.h"
#include "update/install/run_record.h"
#include "update/placement/placement.h"

namespace varkoth {

// What the download file holds.
enum class PackageForm {
    k7z,
    // A delta package (archive/delta_format.h): applied against the base
    // folder's files, its results replacing their copies in the version
    // folder (archive/apply_delta_package.h), under a patch only.
    kDelta,
};

class VersionFolderPlacement final : public Placement {
  public:
    VersionFolderPlacement(Launcher& launcher, const RunRecord& run,
                           PackageForm form = PackageForm::k7z)
        : launcher_(launcher), run_(run), form_(form) {}

    // 3 when the folder cannot be marked, as when an output file cannot be
    // made; never hands back.
    std::optional<int> Unpack(const ExtractOptions& options) override;
    bool HoldsExecutable() const override { return executable_; }
    // The base refresh (after a full package), the running game's test (its
    // start from the version folder, "0"), the game run folder made, the
    // record removed and the copy into the game run folder ("Copy Base");
    // "0" when the copy, or the record's removal, fails.
    Placed Place() override;
    StartFolder WithoutRecord() override { return StartFolder::kVersionFolder; }

  private:
    void RefreshBaseFolder();

    Launcher& launcher_;
    const RunRecord& run_;
    PackageForm form_;
    bool executable_ = true;
};

}  // namespace varkoth
