#include "update/placement/version_folder_placement.h"

#include "archive/apply_delta_package.h"
#include "archive/extract_result.h"
#include "platform/file_tree.h"
#include "platform/process_names.h"
#include "update/install/folder_completion.h"
#include "update/install/install_layout.h"
#include "update/install/install_tree.h"
#include "update/install/version_record.h"
#include "update/placement/package_names.h"

namespace varkoth {

std::optional<int> VersionFolderPlacement::Unpack(const ExtractOptions& options) {
    const RunPaths& p = run_.paths;
    if (!MarkIncomplete(p.versionFolder))
        return kExtractCannotCreateOutput;
    PackageNames names(launcher_.ctx.exeName);
    ExtractOptions unpack = options;
    unpack.diagnostics = names.file();
    unpack.place = [&] {
        executable_ = names.HeardExecutable() || PathExists(p.versionExecutable);
        return executable_;
    };
    const int code =
        form_ == PackageForm::kDelta
            ? ApplyDeltaPackage(p.versionFolder, p.baseFolder, p.downloadFilePath, unpack)
            : ExtractPackage(p.versionFolder, p.downloadFilePath, unpack);
    executable_ = executable_ && PathExists(p.versionExecutable);
    return code;
}

// After a full package the base folder becomes that installation, the
// starting point of later patches. Its failure does not stop the install.
// The base folder is marked incomplete while it is copied into; a refresh
// that does not finish leaves the mark, and no later run patches over it.
void VersionFolderPlacement::RefreshBaseFolder() {
    const RunPaths& p = run_.paths;
    const std::string& base = p.baseFolder;
    const std::string failed = "Write BaseV Error!" + p.baseVersion;
    try {
        if (!PathExists(base)) {
            launcher_.WriteJournal("CreateBaseForder");
            CreateFolder(base);
        }
        if (!MarkIncomplete(base)) {
            launcher_.WriteJournal(failed);
            return;
        }
        if (auto failure = CopyFolder(p.versionFolder, base)) {
            launcher_.WriteJournal(CopyFailureLine(*failure));
            launcher_.WriteJournal(failed);
            return;
        }
        if (!MarkComplete(base)) {
            launcher_.WriteJournal(failed);
            return;
        }
        launcher_.WriteJournal("Write BaseV " + p.baseVersion);
    } catch (const std::exception&) {
        launcher_.WriteJournal(failed);
    }
}

Placed VersionFolderPlacement::Place() {
    const RunPaths& p = run_.paths;
    if (run_.package == Package::kFull)
        RefreshBaseFolder();
    if (int pid = FindProcessId(launcher_.platform.processes, launcher_.ctx.exeName); pid != 0) {
        launcher_.WriteJournal("The process is executing, unable to copy updates, start the game" +
                               std::to_string(pid));
        return {StartFolder::kVersionFolder};
    }
    if (!PathExists(p.runFolder)) {
        launcher_.WriteJournal("CreateGameRunForder");
        CreateFolder(p.runFolder);
    }
    // The record is removed first and written again (atomically) only after
    // a complete copy: a launcher that dies meanwhile, or a copy that fails,
    // leaves no record, and the next run updates again.
    try {
        if (!RemoveVersionRecord(p.recordPath))
            return {StartFolder::kVersionFolder};
        RemovePartialEntries(p.runFolder);  // what older launchers copied in
        if (auto failure = CopyFolder(p.versionFolder, p.runFolder)) {
            launcher_.WriteJournal(CopyFailureLine(*failure));
            return {StartFolder::kVersionFolder};
        }
        launcher_.WriteJournal("Copy Base");
        return {};
    } catch (const std::exception&) {
        return {StartFolder::kVersionFolder};
    }
}

}  // namespace varkoth
