#include "update/package_install.h"

#include <filesystem>
#include <optional>

#include "archive/extract_package.h"
#include "archive/unpacked_size.h"
#include "game/game_start.h"
#include "net/download.h"
#include "net/kept_part.h"
#include "net/reports.h"
#include "update/file_tree.h"
#include "update/kept_download.h"
#include "update/process_names.h"
#include "update/space_check.h"
#include "update/update_run.h"
#include "update/version_files.h"

namespace varkoth {

namespace {

namespace fs = std::filesystem;

constexpr char kCaption[] = "提示";

// A failure that ends the download phase: the watchdog goes, then the prompt.
void EndWithPrompt(Launcher& launcher, const std::string& text) {
    launcher.platform.ui.StopTimer(1);
    ShowLoadErrorPrompt(launcher, text, kCaption);
}

// The watchdog stops a stalled transfer through the run's stop request; the
// run then ends here with the watchdog's own question (no journal line).
bool StoppedByWatchdog(Launcher& launcher) {
    if (!launcher.run.stopRequested)
        return false;
    EndWithPrompt(launcher, "文件下载速度缓慢，是否使用备用服务器重新下载？");
    return true;
}

// The folder lacks room for what the road writes: nothing more is fetched or
// unpacked, and the player may free space and try again.
void EndForSpace(Launcher& launcher, RunRecord& run, const SpaceShortfall& shortfall) {
    run.lastMessage = SpaceJournalLine(shortfall);
    launcher.WriteJournal(run.lastMessage);
    EndWithPrompt(launcher, SpacePromptText(shortfall));
}

void ExtractionFailure(Launcher& launcher, RunRecord& run, int code) {
    ForgetKeptPart(run.paths.downloadFilePath);
    SendStartFailureReport(launcher, code);
    const std::string c = std::to_string(code);
    run.lastMessage = "Extracting file Error(" + c + "),Download URL:" + run.resourceAddress;
    launcher.WriteJournal(run.lastMessage);
    ShowLoadErrorPrompt(launcher, "文件解压异常(" + c + ")，是否确定重新下载？", kCaption);
}

const std::string& PackagePath(const RunRecord& run) {
    return run.patch == 1 ? run.paths.patchPackagePath : run.paths.fullPackagePath;
}

// True when the package arrived, from the first or the second address (the
// same package path, so the same package and t value). Each attempt
// continues what an earlier one kept. A package that would not fit in the
// version folder's file system is not fetched from either address.
bool Download(Launcher& launcher, RunRecord& run, bool& stopped) {
    const std::string& packagePath = PackagePath(run);
    std::optional<SpaceShortfall> shortfall;
    DownloadOptions options;
    options.resumeKey = PackageWithoutCounter(packagePath);
    options.admit = [&](std::uint64_t coming) {
        shortfall = FindShortfall({{run.paths.versionFolder, coming}});
        return !shortfall;
    };
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempt == 2)
            run.resourceAddress = NextResourceAddress(launcher, false);
        int result = DownloadFile(launcher, run.resourceAddress + packagePath,
                                  run.paths.downloadFilePath, options);
        if ((stopped = StoppedByWatchdog(launcher)))
            return false;
        if (shortfall) {
            stopped = true;
            EndForSpace(launcher, run, *shortfall);
            return false;
        }
        if (result == 1) {
            launcher.WriteJournal(attempt == 1 ? "Download complete, begin 7z"
                                               : "Download complete, begin 7z2");
            return true;
        }
        run.lastMessage = "Address " + std::to_string(attempt) +
                          " download failed, resource address" + run.resourceAddress;
        launcher.WriteJournal(run.lastMessage);
    }
    return false;
}

// After a full package the base folder becomes that installation, the
// starting point of later patches. Its failure does not stop the install.
void RefreshBaseFolder(Launcher& launcher, const RunRecord& run) {
    try {
        if (!PathExists(run.paths.baseFolder)) {
            launcher.WriteJournal("CreateBaseForder");
            CreateFolder(run.paths.baseFolder);
        }
        CopyFolder(run.paths.versionFolder, run.paths.baseFolder);
        launcher.WriteJournal("Write BaseV " + run.paths.baseVersion);
    } catch (const std::exception&) {
        launcher.WriteJournal("Write BaseV Error!" + run.paths.baseVersion);
    }
}

// Copies the version folder into the game run folder and records the
// version. "1" when all of it was done; "0" sends the game start to the
// version folder. The record is removed first and written (atomically) only
// after a complete copy: a launcher that dies meanwhile leaves no record, and
// the next run updates again.
std::string FinalCopy(Launcher& launcher, const RunRecord& run) {
    try {
        std::error_code ec;
        fs::remove(run.paths.recordPath, ec);
        if (ec)
            return "0";
        CopyFolder(run.paths.versionFolder, run.paths.runFolder);
        launcher.WriteJournal("Copy Base");
        if (!WriteVersionRecord(run.paths.recordPath, run.gameVersion))
            return "0";
        launcher.WriteJournal("Write Ver" + run.gameVersion);
        if (run.paths.baseVersion != run.gameVersion)
            DeleteFolder(run.paths.versionFolder, 1);
        launcher.WriteJournal("Delete Old ");
        return "1";
    } catch (const std::exception&) {
        return "0";
    }
}

}  // namespace

void InstallPackage(Launcher& launcher, RunRecord& run) {
    LauncherContext& ctx = launcher.ctx;
    launcher.platform.ui.StartTimer(1, 1000, [&launcher] { DownloadWatchdog(launcher); });
    launcher.WriteJournal("Download Start");
    PrepareDownloadFile(run.paths.versionFolder, ctx.gameCode,
                        PackageWithoutCounter(PackagePath(run)), run.paths.downloadFilePath);

    bool stopped = false;
    if (!Download(launcher, run, stopped)) {
        if (!stopped)
            EndWithPrompt(launcher, "游戏资源下载异常，是否确定重新下载？");
        return;
    }
    if (ctx.runFlag == "0") {
        launcher.platform.ui.StopTimer(1);
        return;
    }
    if (!PathExists(run.paths.downloadFilePath)) {
        launcher.WriteJournal("Check File Error");
        EndWithPrompt(launcher, "检测文件错误!是否确定重新下载？");
        return;
    }
    if (!CheckPackageMd5(run.paths.downloadFilePath, run.manifest.packageDigests)) {
        ForgetKeptPart(run.paths.downloadFilePath);
        launcher.WriteJournal("Check md5 Error");
        EndWithPrompt(launcher, "检测文件错误！是否确定重新下载？");
        return;
    }

    // The package stays (and is continued, not fetched again) when it does
    // not fit once unpacked; one the header cannot be read from is left to
    // the unpacking to report.
    if (std::optional<std::uint64_t> unpacked = DeclaredUnpackedSize(run.paths.downloadFilePath)) {
        if (auto shortfall = FindShortfall(UnpackNeeds(run.paths, run.patch, *unpacked))) {
            EndForSpace(launcher, run, *shortfall);
            return;
        }
    }

    launcher.platform.ui.StopTimer(1);
    launcher.WriteJournal("7z New");
    // The code goes to the journal; the per-entry diagnostics go nowhere.
    int code = ExtractPackage(run.paths.versionFolder, run.paths.downloadFilePath, nullptr);
    launcher.WriteJournal("7z DO " + std::to_string(code));
    if (code != 0) {
        ExtractionFailure(launcher, run, code);
        return;
    }
    launcher.WriteJournal("7z OK");
    if (!PathExists(run.paths.versionExecutable)) {
        ExtractionFailure(launcher, run, 2);
        return;
    }
    std::error_code ec;
    fs::remove(run.paths.downloadFilePath, ec);
    ForgetKeptPart(run.paths.downloadFilePath);
    launcher.WriteJournal("7z Find OK");

    if (run.patch == 0)
        RefreshBaseFolder(launcher, run);

    if (int pid = FindProcessId(launcher.platform.processes, ctx.exeName); pid != 0) {
        launcher.WriteJournal("The process is executing, unable to copy updates, start the game" +
                              std::to_string(pid));
        StartGameProcess(launcher, run.gameVersion, "0");
        return;
    }
    if (!PathExists(run.paths.runFolder)) {
        launcher.WriteJournal("CreateGameRunForder");
        CreateFolder(run.paths.runFolder);
    }
    StartGameProcess(launcher, run.gameVersion, FinalCopy(launcher, run));
}

}  // namespace varkoth
