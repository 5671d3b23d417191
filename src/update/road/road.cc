/*
 * Runs the install stages in order, each taking what the one before returned; the first stage that
 * sets an end passes it to ended and the road stops. A patch run first tries the delta package,
 * and only without a placement from it are the package fetched, verified and unpacked. The
 * placement then places the files.
 */
#include "update/road/road.h"

#include "update/road/delta_road.h"
#include "update/road/fetch.h"
#include "update/road/game_start.h"
#include "update/road/record.h"
#include "update/road/unpack.h"
#include "update/road/verify.h"

namespace varkoth {

void InstallPackage(Launcher& launcher, RunRecord& run, std::optional<KeptList> keptList,
                    const RoadEnding& ended) {
    // No download has begun yet for this road.
    Road road{launcher, run, std::move(keptList), false};
    std::unique_ptr<Placement> placement;
    if (run.package == Package::kPatch) {
        DeltaTried delta = TryDeltaPackage(road);
        if (delta.end)
            return ended(*delta.end);
        placement = std::move(delta.placement);
        // Seeding happens only when the delta gave no placement, so the full package below has a
        // version folder to go into.
        if (!placement)
            SeedVersionFolder(road);  // a copy that fails takes the full package
    }
    if (!placement) {
        Fetched fetched = FetchPackage(road, RunPackage(run));
        if (fetched.end)
            return ended(*fetched.end);
        Verified verified = VerifyPackage(road, std::move(fetched));
        if (verified.end)
            return ended(*verified.end);
        Unpacked unpacked = UnpackPackage(road, std::move(verified));
        if (unpacked.end)
            return ended(*unpacked.end);
        placement = std::move(unpacked.placement);
    }
    const Placed placed = placement->Place();
    // A start folder named by the placement skips the version record entirely.
    const StartFolder folder = placed.startNow ? *placed.startNow : RecordVersion(road, *placement);
    StartGameProcess(launcher, run.gameVersion, folder);
}

}  // namespace varkoth
