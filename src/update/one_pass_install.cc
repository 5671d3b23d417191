#include "update/one_pass_install.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "archive/extract_result.h"
#include "archive/output_folder.h"
#include "platform/file_io.h"
#include "update/file_tree.h"
#include "update/folder_completion.h"
#include "update/package_names.h"
#include "update/process_names.h"
#include "update/version_files.h"

namespace varkoth {

namespace {

// A package this large (unpacked, each copy) is written to the disk while it
// unpacks: the sync before the base folder's mark goes would otherwise wait
// for all of it at once.
constexpr std::uint64_t kWriteBackAheadBytes = 32 << 20;

// Codes where a destination, not the package, may have refused: the
// unpack-copy-copy road then meets the same refusal and ends as it does.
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
    return run.patch == 0 && VersionFolderHoldsOnlyTheDownload(run.paths) &&
           FindProcessId(launcher.platform.processes, launcher.ctx.exeName) == 0 &&
           CanWriteVersionRecord(run.paths.recordPath);
}

std::optional<OnePassInstall> PrepareOnePass(Launcher& launcher, const RunRecord& run) {
    const RunPaths& p = run.paths;
    if (!OnePassMayRun(launcher, run))
        return std::nullopt;
    OnePassInstall install;
    install.baseExisted = PathExists(p.baseFolder);
    install.gameExisted = PathExists(p.runFolder);
    if (!install.baseExisted)
        CreateFolder(p.baseFolder);
    install.baseWasIncomplete = IsIncomplete(p.baseFolder);
    if (!MarkIncomplete(p.baseFolder)) {
        if (!install.baseExisted)
            ::rmdir(p.baseFolder.c_str());
        return std::nullopt;
    }
    if (install.gameExisted)
        RemovePartialEntries(p.runFolder);  // what older launchers copied in
    return install;
}

std::optional<int> UnpackOnePass(Launcher& launcher, const RunRecord& run, OnePassInstall& install,
                                 const ExtractOptions& options,
                                 const std::function<bool()>& ready) {
    const RunPaths& p = run.paths;
    PackageNames names(launcher.ctx.exeName);
    if (names.file() == nullptr) {
        AbandonOnePass(run, install);
        return std::nullopt;
    }
    bool refused = false;
    ExtractOptions unpack = options;
    unpack.diagnostics = names.file();
    unpack.secondOutputPrefix = p.runFolder;
    // Everything the other road would find between its copies is looked at
    // here, before the first file is in place.
    unpack.place = [&] {
        if (ready && !ready()) {
            refused = true;
            return false;
        }
        refused = !names.HeardExecutable() ||
                  FindProcessId(launcher.platform.processes, launcher.ctx.exeName) != 0 ||
                  !RemoveVersionRecord(p.recordPath);
        install.placing = !refused;
        return install.placing;
    };
    std::optional<WriteBackAhead> writeBack;
    if (options.outputBytes != UINT64_MAX && options.outputBytes >= kWriteBackAheadBytes)
        writeBack.emplace(p.baseFolder);
    const int code = ExtractPackage(p.baseFolder, p.downloadFilePath, unpack);
    writeBack.reset();
    if (refused || DestinationMayHaveFailed(code)) {
        AbandonOnePass(run, install);
        return std::nullopt;
    }
    return code;
}

void AbandonOnePass(const RunRecord& run, const OnePassInstall& install) {
    // Once files went in place the base folder is mixed and stays marked.
    if (install.placing)
        return;
    // (A mark that stays only costs the next run the full package.)
    if (!install.baseWasIncomplete)
        static_cast<void>(MarkComplete(run.paths.baseFolder));
    if (!install.baseExisted)
        ::rmdir(run.paths.baseFolder.c_str());
}

std::string FinishOnePass(Launcher& launcher, const RunRecord& run, const OnePassInstall& install) {
    const RunPaths& p = run.paths;
    if (!install.baseExisted)
        launcher.WriteJournal("CreateBaseForder");
    if (MarkComplete(p.baseFolder))
        launcher.WriteJournal("Write BaseV " + p.baseVersion);
    else
        launcher.WriteJournal("Write BaseV Error!" + p.baseVersion);
    if (!install.gameExisted)
        launcher.WriteJournal("CreateGameRunForder");
    launcher.WriteJournal("Copy Base");
    // Without a record the game starts from the version folder, as after a
    // failed final copy, and the next run installs again. The version folder
    // holds only the download here: it gets the installation from the base
    // folder (a base version's version folder is its base folder already).
    // When even that copy fails (the disk is full), the game run folder,
    // whole, is the one to start from.
    if (!WriteVersionRecord(p.recordPath, run.gameVersion, p.runFolder)) {
        if (p.versionFolder == p.baseFolder)
            return "0";
        if (auto failure = CopyFolder(p.baseFolder, p.versionFolder)) {
            launcher.WriteJournal(CopyFailureLine(*failure));
            return "1";
        }
        return "0";
    }
    launcher.WriteJournal("Write Ver" + run.gameVersion);
    if (p.baseVersion != run.gameVersion)
        DeleteFolder(p.versionFolder, 1);
    launcher.WriteJournal("Delete Old ");
    return "1";
}

}  // namespace varkoth
