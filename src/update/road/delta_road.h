// The patch road's shorter way: when the operator's signed list names the
// version's delta package (archive/delta_format.h), it is fetched instead of
// the patch package, by the same fetch stage (update/road/fetch.h: the two
// addresses, the list's digest, resume, watchdog, rate cap and disk check),
// applied by the confined unpacker against the base folder's files, every
// result checked against its listed SHA-256 before any is placed. When the
// run saw the delta named before copying the base folder (DeltaListed), the
// results go straight beside their places in GAME/ (update/placement/delta_placement.h)
// and the version folder is never filled; otherwise, or when that placement
// hands the delta back, they go into the version folder over the base's copy
// and reach GAME/ as a patch's files do. The delta needs the signed list:
// with its digest checked, the manifest's MD5 of the packages is not asked.
//
// A delta that fails on both addresses, or does not apply (a base file that
// is missing or differs from its listed digest, a result that does not
// match), leaves the version folder and GAME/ as they were; the road then
// fetches the patch package as it would have, over a copy of the base
// folder made then. A stop, too little room or the caches
// cleared end the road as they end a patch.
//
// Journal lines: "Delta package <name>: <n> bytes for <m> bytes of changed
// files" once it is fetched, then "7z Find OK" as after an unpacked patch;
// or "Delta package <name> failed: <why>, the patch package instead". Without
// signing keys, or a list that names no delta, nothing is fetched and
// nothing journaled here: the list read is kept for the patch's first
// attempt, so the road's requests and lines stay those of a patch.
#pragma once

#include <memory>
#include <optional>

#include "update/placement/placement.h"
#include "update/road/road.h"

namespace varkoth {

struct DeltaTried {
    std::optional<RoadEnd> end;            // set: the road ends here
    std::unique_ptr<Placement> placement;  // set: applied, to be placed
};

// Before the base folder would be copied into the version folder for a
// patch: with signing keys set and a version folder of its own, the signed
// list at the run's address is read (kept for the road either way: the
// patch fetches it no second time) and judged for the delta package. True:
// the list names it, and the copy can wait until a patch package needs it.
bool DeltaListed(Launcher& launcher, const RunRecord& run, std::optional<KeptList>& kept);

// Under a patch whose version folder does not hold the base's copy yet, makes
// it; a copy that fails is journaled ("Copy failed ...") and turns the run to
// the full package (false).
bool SeedVersionFolder(Road& road);

// On the patch road (run.package == Package::kPatch) only. Neither set: the
// patch package's road follows (SeedVersionFolder first).
DeltaTried TryDeltaPackage(Road& road);

}  // namespace varkoth
