/*
 * Prepare refuses before changing anything. Unpack then applies the delta into GAME/ and runs the
 * run-time checks and the copy of unchanged files inside the unpacker's place callback. After that
 * comes Place, or WithoutRecord when no record can be written. The object keeps references to the
 * launcher and the run record, so both must outlive it.
 */
#include "update/placement/delta_placement.h"

#include <optional>
#include <utility>

#include "archive/apply_delta_package.h"
#include "platform/file_io.h"
#include "platform/file_tree.h"
#include "platform/process_names.h"
#include "update/install/install_layout.h"
#include "update/install/install_tree.h"
#include "update/install/version_record.h"

namespace varkoth {

std::unique_ptr<DeltaPlacement> DeltaPlacement::Prepare(Launcher& launcher, const RunRecord& run,
                                                        std::set<std::string> changedFiles,
                                                        std::uint64_t outputBytes) {
    const RunPaths& p = run.paths;
    // Both checks come before anything changes, so a null result leaves the folders untouched.
    if (FindProcessId(launcher.platform.processes, launcher.ctx.exeName) != 0 ||
        !CanWriteVersionRecord(p.recordPath))
        return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<DeltaPlacement> placement(new DeltaPlacement(launcher, run));
    placement->changedFiles_ = std::move(changedFiles);
    placement->outputBytes_ = outputBytes;
    // Taken before unpacking can create GAME/, so Place knows whether to journal its creation.
    placement->gameExisted_ = PathExists(p.runFolder);
    if (placement->gameExisted_)
        RemovePartialEntries(p.runFolder);  // what older launchers copied in
    return placement;
}

std::optional<int> DeltaPlacement::Unpack(const ExtractOptions& options) {
    const RunPaths& p = run_.paths;
    bool refused = false;
    ExtractOptions apply = options;
    apply.outputBytes = outputBytes_;
    // What the version-folder placement would meet between its copies is
    // looked at before the first file in GAME/ changes; the unchanged files
    // go first, so a copy that fails leaves the held results to be dropped.
    apply.place = [&] {
        // The || chain short-circuits: the record is removed only when the game is not running,
        // and the base folder is copied only once the record is gone.
        refused = FindProcessId(launcher_.platform.processes, launcher_.ctx.exeName) != 0 ||
                  !RemoveVersionRecord(p.recordPath) ||
                  CopyFolder(p.baseFolder, p.runFolder, changedFiles_).has_value();
        return !refused;
    };
    std::optional<WriteBackAhead> writeBack;
    // Write-back runs over GAME/ only for large outputs, and it is ended before the result is
    // judged.
    if (outputBytes_ >= kWriteBackAheadBytes)
        writeBack.emplace(p.runFolder);
    const int code = ApplyDeltaPackage(p.runFolder, p.baseFolder, p.downloadFilePath, apply);
    writeBack.reset();
    // A refusal wins over the unpacker's code, so the caller hands the package to the
    // version-folder placement.
    if (refused)
        return std::nullopt;
    return code;
}

Placed DeltaPlacement::Place() {
    if (!gameExisted_)
        launcher_.WriteJournal("CreateGameRunForder");
    launcher_.WriteJournal("Copy Base");
    return {};
}

StartFolder DeltaPlacement::WithoutRecord() {
    // GAME/ is whole by now, so it is the copy's source.
    return StartFromCopyOf(launcher_, run_.paths, run_.paths.runFolder);
}

}  // namespace varkoth
