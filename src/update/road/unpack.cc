#include "update/road/unpack.h"

#include <filesystem>

#include "archive/package_measure.h"
#include "net/kept_part.h"
#include "net/reports.h"
#include "update/install/folder_completion.h"
#include "update/install/space_check.h"
#include "update/placement/one_pass_placement.h"
#include "update/placement/version_folder_placement.h"

namespace varkoth {

namespace {

// A package that failed to unpack: the start-failure report, the journal
// line and the prompt.
RoadEnd ExtractionFailure(Road& road, int code) {
    ForgetKeptPart(road.run.paths.downloadFilePath);
    SendStartFailureReport(road.launcher, code);
    const std::string c = std::to_string(code);
    road.Fail("Extracting file Error(" + c + "),Download URL:" + road.run.resourceAddress);
    return {"文件解压异常(" + c + ")，是否确定重新下载？"};
}

RoadEnd NoRoom(Road& road, const SpaceShortfall& shortfall) {
    road.Fail(SpaceJournalLine(shortfall));
    return {SpacePromptText(shortfall)};
}

}  // namespace

Unpacked UnpackPackage(Road& road, Verified verified) {
    Launcher& launcher = road.launcher;
    const RunRecord& run = road.run;
    Unpacked unpacked;
    std::unique_ptr<ArrivingInstall> arriving = std::move(verified.arriving);
    ExtractOptions unpack;
    unpack.memoryBytes = launcher.ctx.settings.unpackMemory;
    unpack.stop = launcher.run.StopToken();
    // What the package unpacks to, from its header as the confined unpacker
    // reads it (one unpacked as it arrived was measured before it began).
    const PackageMeasure measure =
        arriving ? arriving->measure() : MeasurePackage(run.paths.downloadFilePath, unpack);
    const UnpackedSize size{measure.unpackedBytes, measure.entries};
    // The one-pass placement writes two copies, the version-folder placement
    // three; the package stays (and is continued, not fetched again) when
    // they do not fit. What arrived is on disk already, its room granted
    // before the download began.
    const bool onePassFirst = OnePassMayRun(launcher, run);
    if (measure.code == kExtractOk && !arriving) {
        const auto needs = onePassFirst ? OnePassNeeds(run.paths, size, 0)
                                        : CopyRoadNeeds(run.paths, run.package, size);
        if (auto shortfall = FindShortfall(needs)) {
            unpacked.end = NoRoom(road, *shortfall);
            return unpacked;
        }
    }

    launcher.platform.ui.StopTimer(1);
    road.Journal("7z New");
    // A header the unpacker cannot read ends as its unpacking would.
    if (measure.code != kExtractOk) {
        arriving.reset();
        road.Journal("7z DO " + std::to_string(measure.code));
        unpacked.end = ExtractionFailure(road, measure.code);
        return unpacked;
    }
    // What the space check granted: the unpacker writes no more than that.
    unpack.outputBytes = size.bytes;
    unpack.entryLimit = size.entries;

    std::unique_ptr<Placement> placement;
    std::optional<int> code;
    bool handedBack = false;
    if (arriving) {
        // Unpacked as it arrived: placed now, or handed back. A failed
        // unpacking is undone, and the finished file is unpacked again
        // below, as it always was.
        code = arriving->Judge();
        handedBack = !code;
        if (code == 0)
            placement = arriving->TakePlacement();
        else
            code.reset();
    }
    if (!code && !handedBack && onePassFirst) {
        if ((placement = OnePassPlacement::Prepare(launcher, run)))
            code = placement->Unpack(unpack);
        handedBack = !code;
        if (!code)
            placement.reset();
    }
    if (!code) {
        // The room was judged for the placement that handed the package back.
        if (handedBack || arriving || onePassFirst) {
            if (auto shortfall = FindShortfall(CopyRoadNeeds(run.paths, run.package, size))) {
                unpacked.end = NoRoom(road, *shortfall);
                return unpacked;
            }
        }
        placement = std::make_unique<VersionFolderPlacement>(launcher, run);
        code = placement->Unpack(unpack);
    }
    road.Journal("7z DO " + std::to_string(*code));
    if (*code != 0) {
        placement.reset();  // undone
        unpacked.end = ExtractionFailure(road, *code);
        return unpacked;
    }
    road.Journal("7z OK");
    if (!placement->HoldsExecutable()) {
        unpacked.end = ExtractionFailure(road, 2);
        return unpacked;
    }
    std::error_code ec;
    std::filesystem::remove(run.paths.downloadFilePath, ec);
    ForgetKeptPart(run.paths.downloadFilePath);
    // A mark that cannot be removed durably stays: a version folder is looked
    // at again only as the base folder, whose refresh settles it.
    static_cast<void>(MarkComplete(run.paths.versionFolder));
    road.Journal("7z Find OK");
    unpacked.placement = std::move(placement);
    return unpacked;
}

}  // namespace varkoth
