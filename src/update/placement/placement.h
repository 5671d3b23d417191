// Where a package's files go and how they come to their places, in two
// ways: the one-pass placement (update/placement/one_pass_placement.h) writes a full
// package straight into the base folder and the game run folder; the
// version-folder placement (update/placement/version_folder_placement.h) unpacks into
// the version folder and copies from there, as every patch does. The road
// (update/road/road.h) asks the same three things of either, in order; a
// placement dropped before it placed anything undoes what it began.
//
// On the run's own thread.
#pragma once

#include <optional>
#include <string>

#include "archive/extract_package.h"
#include "core/launcher.h"
#include "update/install/install_layout.h"

namespace varkoth {

// The folder the game starts from ("Start Game1" or "Start Game0").
enum class StartFolder {
    kRunFolder,      // GAME/, whole and recorded
    kVersionFolder,  // the version folder, whole where GAME/ may not be
};

// What placing ended with: the record may be written, or the road goes
// straight to the game start from the folder named.
struct Placed {
    std::optional<StartFolder> startNow;
};

class Placement {
  public:
    virtual ~Placement() = default;

    // Unpacks the package (the unpacker's code), its files held until every
    // check between the unpacking and their places has passed; nothing when
    // the placement hands the package back (then undone, nothing changed),
    // for the other placement to take.
    virtual std::optional<int> Unpack(const ExtractOptions& options) = 0;
    // Whether the executable came with the package's files (checked after a
    // code of 0).
    virtual bool HoldsExecutable() const = 0;
    // After "7z Find OK": everything up to the record ("Copy Base" and the
    // lines before it).
    virtual Placed Place() = 0;
    // When the record cannot be written: the folder the game starts from.
    virtual StartFolder WithoutRecord() = 0;
};

// Without a record, a placement that wrote GAME/ straight gives the game a
// version folder to start from: a copy of the whole installation from the
// folder named. When even that copy fails (the disk is full), "Copy failed"
// is journaled and GAME/, whole, is the start folder.
StartFolder StartFromCopyOf(Launcher& launcher, const RunPaths& paths,
                            const std::string& wholeFolder);

}  // namespace varkoth
