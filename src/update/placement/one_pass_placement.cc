#include "update/placement/one_pass_placement.h"

#include <unistd.h>

#include <filesystem>
#include <utility>

#include "archive/extract_result.h"
#include "platform/file_io.h"
#include "platform/file_tree.h"
#include "platform/process_names.h"
#include "update/install/folder_completion.h"
#include "update/install/install_layout.h"
#include "update/install/install_tree.h"
#include "update/install/version_record.h"
#include "update/placement/package_names.h"

namespace varkoth {

namespace {

// Codes where a destination, not the package, may have refused: the
// version-folder placement then meets the same refusal and ends as it does.
bool DestinationMayHaveFailed(int code) {
    return code == kExtractCannotCreateOutput || code == kExtractCannotWrite ||
           code == kExtractCannotClose;
}

// Whether the version folder holds nothing but this run's download (and
// its kept-part record and mark): a version folder seeded from the base
// folder, or filled by an earlier run, goes into GAME/ whole, which only the
// copy does.
bool VersionFolderHoldsOnlyTheDownload(const RunPaths& p) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(p.versionFolder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name != kIncompleteMark && !name.starts_with(p.downloadFileName))
            return false;
    }
    return !ec;
}

}  // namespace

bool OnePassMayRun(Launcher& launcher, const RunRecord& run) {
    return run.package == Package::kFull && VersionFolderHoldsOnlyTheDownload(run.paths) &&
           FindProcessId(launcher.platform.processes, launcher.ctx.exeName) == 0 &&
           CanWriteVersionRecord(run.paths.recordPath);
}

std::unique_ptr<OnePassPlacement> OnePassPlacement::Prepare(Launcher& launcher,
                                                            const RunRecord& run) {
    const RunPaths& p = run.paths;
    if (!OnePassMayRun(launcher, run))
        return nullptr;
    std::unique_ptr<OnePassPlacement> placement(new OnePassPlacement(launcher, run));
    placement->baseExisted_ = PathExists(p.baseFolder);
    placement->gameExisted_ = PathExists(p.runFolder);
    if (!placement->baseExisted_)
        CreateFolder(p.baseFolder);
    placement->baseWasIncomplete_ = IsIncomplete(p.baseFolder);
    if (!MarkIncomplete(p.baseFolder)) {
        if (!placement->baseExisted_)
            ::rmdir(p.baseFolder.c_str());
        placement->abandoned_ = true;
        return nullptr;
    }
    if (placement->gameExisted_)
        RemovePartialEntries(p.runFolder);  // what older launchers copied in
    return placement;
}

OnePassPlacement::~OnePassPlacement() {
    Abandon();
}

void OnePassPlacement::Abandon() {
    // Once files went in place the base folder is mixed and stays marked.
    if (std::exchange(abandoned_, true) || placing_)
        return;
    // (A mark that stays only costs the next run the full package.)
    if (!baseWasIncomplete_)
        static_cast<void>(MarkComplete(run_.paths.baseFolder));
    if (!baseExisted_)
        ::rmdir(run_.paths.baseFolder.c_str());
}

std::optional<int> OnePassPlacement::Unpack(const ExtractOptions& options) {
    const RunPaths& p = run_.paths;
    PackageNames names(launcher_.ctx.exeName);
    if (names.file() == nullptr) {
        Abandon();
        return std::nullopt;
    }
    bool refused = false;
    ExtractOptions unpack = options;
    unpack.diagnostics = names.file();
    unpack.secondOutputPrefix = p.runFolder;
    // Everything the other placement would find between its copies is looked
    // at here, before the first file is in place.
    unpack.place = [&] {
        if (ready_ && !ready_()) {
            refused = true;
            return false;
        }
        refused = !names.HeardExecutable() ||
                  FindProcessId(launcher_.platform.processes, launcher_.ctx.exeName) != 0 ||
                  !RemoveVersionRecord(p.recordPath);
        placing_ = !refused;
        return placing_;
    };
    // A large package is written to the disk while it unpacks: the sync
    // before the base folder's mark goes would otherwise wait for all of it.
    std::optional<WriteBackAhead> writeBack;
    if (options.outputBytes != UINT64_MAX && options.outputBytes >= kWriteBackAheadBytes)
        writeBack.emplace(p.baseFolder);
    const int code = ExtractPackage(p.baseFolder, p.downloadFilePath, unpack);
    writeBack.reset();
    if (refused || DestinationMayHaveFailed(code)) {
        Abandon();
        return std::nullopt;
    }
    // After a failed unpacking the base folder gets back the mark it had.
    if (code != 0)
        Abandon();
    return code;
}

Placed OnePassPlacement::Place() {
    const RunPaths& p = run_.paths;
    if (!baseExisted_)
        launcher_.WriteJournal("CreateBaseForder");
    if (MarkComplete(p.baseFolder))
        launcher_.WriteJournal("Write BaseV " + p.baseVersion);
    else
        launcher_.WriteJournal("Write BaseV Error!" + p.baseVersion);
    if (!gameExisted_)
        launcher_.WriteJournal("CreateGameRunForder");
    launcher_.WriteJournal("Copy Base");
    return {};
}

StartFolder OnePassPlacement::WithoutRecord() {
    const RunPaths& p = run_.paths;
    if (p.versionFolder == p.baseFolder)
        return StartFolder::kVersionFolder;
    return StartFromCopyOf(launcher_, p, p.baseFolder);
}

}  // namespace varkoth
