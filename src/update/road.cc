/*
 * Runs one package install through to the game's start. A patch first tries its delta package;
 * when that gives no placement, the version folder is seeded from the base. Otherwise the package
 * is fetched, verified and unpacked in turn. Any step may end the road with a RoadEnd, which stops
 * the watchdog and may prompt the player.
 */
#include "update/road.h"

#include "update/delta_road.h"
#include "update/fetch.h"
#include "update/game_start.h"
#include "update/record.h"
#include "update/unpack.h"
#include "update/update_run.h"
#include "update/verify.h"

namespace varkoth {

namespace {

// The download watchdog goes (if it has not), then the player is asked.
void End(Road& road, const RoadEnd& end) {
    road.launcher.platform.ui.StopTimer(1);
    if (!end.prompt.empty())
        ShowLoadErrorPrompt(road.launcher, end.prompt, "提示");
}

}  // namespace

void InstallPackage(Launcher& launcher, RunRecord& run, std::optional<KeptList> keptList) {
    Road road{launcher, run, std::move(keptList), false};
    std::unique_ptr<Placement> placement;
    if (run.package == Package::kPatch) {
        DeltaTried delta = TryDeltaPackage(road);
        if (delta.end)
            return End(road, *delta.end);
        placement = std::move(delta.placement);
        if (!placement)
            SeedVersionFolder(road);  // a copy that fails takes the full package
    }
    if (!placement) {
        Fetched fetched = FetchPackage(road, RunPackage(run));
        if (fetched.end)
            return End(road, *fetched.end);
        Verified verified = VerifyPackage(road, std::move(fetched));
        if (verified.end)
            return End(road, *verified.end);
        Unpacked unpacked = UnpackPackage(road, std::move(verified));
        if (unpacked.end)
            return End(road, *unpacked.end);
        placement = std::move(unpacked.placement);
    }
    const Placed placed = placement->Place();
    // Place may name a folder to start from at once; otherwise the version is recorded and
    // RecordVersion chooses the folder.
    const StartFolder folder = placed.startNow ? *placed.startNow : RecordVersion(road, *placement);
    StartGameProcess(launcher, run.gameVersion, folder);
}

}  // namespace varkoth
