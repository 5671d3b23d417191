// The patch road's shorter way: when the operator's signed list names the
// version's delta package (archive/delta_format.h), it is fetched instead of
// the patch package, by the same fetch stage (update/fetch.h: the two
// addresses, the list's digest, resume, watchdog, rate cap and disk check),
// applied by the confined unpacker against the base folder's files into the
// version folder (which holds the base's copy), every result checked against
// its listed SHA-256 before any is placed, and handed to the road as the
// version-folder placement that places a patch, so the files reach GAME/ and
// the record as a patch's do. The delta needs the signed list: with its
// digest checked, the manifest's MD5 of the packages is not asked.
//
// A delta that fails on both addresses, or does not apply (a base file that
// is missing or differs from its listed digest, a result that does not
// match), leaves the version folder as it was; the road then fetches the
// patch package as it would have. A stop, too little room or the caches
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

#include "update/placement.h"
#include "update/road.h"

namespace varkoth {

struct DeltaTried {
    std::optional<RoadEnd> end;            // set: the road ends here
    std::unique_ptr<Placement> placement;  // set: applied, to be placed
};

// On the patch road (run.package == Package::kPatch) only. Neither set: the
// patch package's road follows.
DeltaTried TryDeltaPackage(Road& road);

}  // namespace varkoth
