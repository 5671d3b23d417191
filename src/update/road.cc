#include "update/road.h"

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

void InstallPackage(Launcher& launcher, RunRecord& run) {
    Road road{launcher, run};
    Fetched fetched = FetchPackage(road);
    if (fetched.end)
        return End(road, *fetched.end);
    Verified verified = VerifyPackage(road, std::move(fetched));
    if (verified.end)
        return End(road, *verified.end);
    Unpacked unpacked = UnpackPackage(road, std::move(verified));
    if (unpacked.end)
        return End(road, *unpacked.end);
    const Placed placed = unpacked.placement->Place();
    const StartFolder folder =
        placed.startNow ? *placed.startNow : RecordVersion(road, *unpacked.placement);
    StartGameProcess(launcher, run.gameVersion, folder);
}

}  // namespace varkoth
