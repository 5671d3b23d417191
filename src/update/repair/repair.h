// Bringing an installation whose files are broken back to its package
// without fetching the package whole: only the packed streams of the 7z
// folders that hold the broken files are fetched with ranged requests into
// a file with holes, only their entries are unpacked in the confined
// unpacker, each is checked against the list (size and SHA-256), and they
// are copied into the game run folder and the base folder.
//
// The order keeps the run's durability rules: the version record goes (on
// the disk) before GAME/ changes, the base folder carries the incomplete
// mark while it changes, and the record is written again only after
// everything is on the disk. A launcher that dies in between leaves an
// installation the next run sends through the full package.
//
// Journal: "Repair fetched <n> bytes of <m> in <k> requests", "Repair
// placed <n> files"; a step that fails says why ("Repair Error:<why>") and
// hands the run back to the full package's road, which has the run's
// reports and prompts for its own failures. Update worker only.
#pragma once

#include <vector>

#include "update/install/file_list.h"
#include "update/install/installation_check.h"
#include "update/road/road.h"

namespace varkoth {

enum class RepairOutcome {
    kRepaired,  // every broken file is back: the game may start from GAME/
    kFullRoad,  // nothing usable came of it: install the full package
};

RepairOutcome RepairInstallation(Road& road, const FileList& list,
                                 const std::vector<BrokenFile>& broken);

}  // namespace varkoth
