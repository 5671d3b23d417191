#include "update/run/update_run.h"

#include <thread>

#include "platform/file_tree.h"
#include "platform/process_names.h"
#include "session/close_routine.h"
#include "session/page_progress.h"
#include "update/install/folder_completion.h"
#include "update/install/install_layout.h"
#include "update/install/install_tree.h"
#include "update/install/installation_check.h"
#include "update/install/kept_download.h"
#include "update/install/run_record.h"
#include "update/install/version_record.h"
#include "update/repair/repair.h"
#include "update/road/delta_road.h"
#include "update/road/game_start.h"
#include "update/road/installed_list.h"
#include "update/road/road.h"
#include "update/sources/md5_manifest.h"
#include "update/sources/resource_address.h"

namespace varkoth {

namespace {

// A base folder to patch over holds a whole game: not the mark of an
// unfinished refresh, and the executable and the game's code themselves (a
// folder made just before a refresh that never began holds nothing).
bool UsableBase(const LauncherContext& ctx, const RunPaths& p) {
    return !IsIncomplete(p.baseFolder) && PathExists(p.baseFolder + ctx.exeName) &&
           PathExists(UnityDataPath(p.baseFolder, ctx.gameCode, UnityFile::kAssembly));
}

// Every file the current-installation test requires in the game run folder.
// "Assembly-CSharp.dll" holds the game's own code: without it the game cannot
// start, so an installation that lacks it is not current. The base folder
// plays no part here: it is judged when a patch would stand on it.
bool InstallationComplete(const LauncherContext& ctx, const RunRecord& run) {
    const std::string& folder = run.paths.runFolder;
    return PathExists(run.paths.gameExecutable) &&
           PathExists(UnityDataPath(folder, ctx.gameCode, UnityFile::kGlobalGameManagers)) &&
           PathExists(UnityDataPath(folder, ctx.gameCode, UnityFile::kFirstpassAssembly)) &&
           PathExists(UnityDataPath(folder, ctx.gameCode, UnityFile::kAssembly)) &&
           CheckGameFiles(folder, run.manifest.fileList, ctx.sysSuffix.get());
}

// With a kept file list, every listed file of the game run folder must be
// whole before the game starts: at every start its size (a stat each,
// nothing read), after "--repair" its bytes (every file hashed, the page
// showing how far). Broken files are repaired from the folders of the full
// package that hold them; when that cannot be, the run goes on through the
// full package.
bool ListedFilesWhole(Launcher& launcher, RunRecord& run) {
    const bool verify = launcher.ctx.repairRequested.exchange(false);
    const std::optional<FileList> list = InstalledFileList(run);
    if (!list)
        return true;
    std::vector<BrokenFile> broken;
    if (verify) {
        launcher.WriteJournal("Repair verify " + std::to_string(list->files.size()) + " files");
        PageProgress progress(launcher);
        VerifyOptions options;
        options.progress = [&progress](int percent) { progress.Post(percent); };
        // Caches being cleared take the files away: the hashing stops.
        options.stop = &launcher.ctx.cachesCleared;
        std::optional<std::vector<BrokenFile>> found =
            VerifyFiles(run.paths.runFolder, *list, options);
        progress.Flush();
        if (!found)
            return false;
        broken = std::move(*found);
    } else {
        broken = CheckSizes(run.paths.runFolder, *list);
    }
    if (verify || !broken.empty())
        JournalBrokenFiles(launcher, *list, broken);
    if (broken.empty())
        return true;
    Road road{launcher, run};
    return RepairInstallation(road, *list, broken) == RepairOutcome::kRepaired;
}

// What an install interrupted after its record was written leaves of its
// own: the version folder it was deleting, download files it could not
// remove, and a base folder whose refresh never finished (marked: no patch
// may stand on it, so the next update takes the full package anyway). The
// installation is whole without them.
void TidyCurrentInstallation(const RunPaths& p) {
    if (p.versionFolder != p.baseFolder && PathExists(p.versionFolder))
        DeleteFolder(p.versionFolder, 1);
    if (IsIncomplete(p.baseFolder))
        DeleteFolder(p.baseFolder, 1);
    else
        RemoveDownloadFiles(p.baseFolder);
}

void FillRunRecord(Launcher& launcher, RunRecord& run) {
    LauncherContext& ctx = launcher.ctx;
    RunNames names;
    names.installDir = run.installDir = ctx.installDir.get();
    names.gameVersion = run.gameVersion = ctx.gameVersion.get();
    names.gameCode = ctx.gameCode;
    names.sysSuffix = ctx.sysSuffix.get();
    names.defaultRunDir = ctx.defaultRunDir;
    names.exeName = ctx.exeName;

    names.runStamp = FormatStamp(launcher.platform.clock.Local());
    launcher.run.runStamp = names.runStamp;
    if (run.gameVersion.find('.') != std::string::npos)
        launcher.WriteJournal("BaseVer:" + BaseVersion(run.gameVersion));
    names.runCounter = ++launcher.run.runCounter;
    run.paths = MakeRunPaths(names);
}

// The road ended short of the game start: the download watchdog goes (if it
// has not), then the player is asked.
void EndRoad(Launcher& launcher, const RoadEnd& end) {
    launcher.platform.ui.StopTimer(1);
    if (!end.prompt.empty())
        ShowLoadErrorPrompt(launcher, end.prompt, "提示");
}

void UpdateRunThread(Launcher& launcher) {
    LauncherContext& ctx = launcher.ctx;
    RunRecord run;
    FillRunRecord(launcher, run);

    KillProcessesByName(launcher.platform.processes, "ZVRMbuybox.exe");

    // A missing or unreadable record leaves "0", which never matches.
    try {
        run.localVersion = ReadVersionRecord(run.paths.recordPath);
    } catch (const std::exception&) {
        run.localVersion = "0";
    }

    run.resourceAddress = NextResourceAddress(launcher, false);
    if (ctx.use64 == "2")
        run.manifest =
            ReadManifest(launcher, run.resourceAddress + run.paths.manifestPath, run.gameVersion);

    if (run.localVersion == run.gameVersion) {
        launcher.WriteJournal("VerStrOK");
        if (ListedFilesWhole(launcher, run) && InstallationComplete(ctx, run)) {
            launcher.WriteJournal("Version and file OK, start the game");
            TidyCurrentInstallation(run.paths);
            StartGameProcess(launcher, run.gameVersion, StartFolder::kRunFolder);
            return;
        }
        if (ctx.cachesCleared)
            return;  // the installation is going: nothing to start or mend
        run.mayUseBase = false;
    }

    const RunPaths& p = run.paths;
    if (!PathExists(p.versionFolder))
        CreateFolder(p.versionFolder);
    // Entries an interrupted extraction never finished are no part of either.
    RemovePartialEntries(p.versionFolder);
    if (p.baseFolder != p.versionFolder)
        RemovePartialEntries(p.baseFolder);
    std::optional<KeptList> keptList;
    if (run.mayUseBase && PathExists(p.baseFolder)) {
        // A patch needs a whole base under it: a base folder an interrupted
        // run left, or a failed copy of it, takes the full package instead.
        // The game must be in the base folder itself: what an earlier run
        // unpacked into the version folder is no base. (A base version's
        // version folder is its base folder: its patch goes straight over
        // it, marked incomplete until the patch is in.)
        // With the delta package named the copy waits: the delta rebuilds
        // its files straight into GAME/ and needs none.
        if (IsIncomplete(p.baseFolder)) {
            launcher.WriteJournal("Incomplete base " + p.baseVersion);
        } else if (UsableBase(ctx, p) && DeltaListed(launcher, run, keptList)) {
            run.package = Package::kPatch;
            launcher.WriteJournal("QeBaseVer");
        } else if (auto failure = CopyFolder(p.baseFolder, p.versionFolder)) {
            launcher.WriteJournal(CopyFailureLine(*failure));
        } else if (UsableBase(ctx, p) && PathExists(p.versionExecutable) &&
                   PathExists(UnityDataPath(p.versionFolder, ctx.gameCode, UnityFile::kAssembly))) {
            run.package = Package::kPatch;
            run.versionFolderHoldsBase = true;
            launcher.WriteJournal("QeBaseVer");
        }
    }
    InstallPackage(launcher, run, std::move(keptList),
                   [&launcher](const RoadEnd& end) { EndRoad(launcher, end); });
}

// A run that fails in a way no step names still ends like the others: the
// watchdog goes, the journal says why, and the player may try again.
void FailRun(Launcher& launcher, const std::string& what) {
    launcher.platform.ui.StopTimer(1);
    launcher.WriteJournal("Update run error:" + what);
    ShowLoadErrorPrompt(launcher, "游戏资源下载异常，是否确定重新下载？", "提示");
}

// The top of every run thread. The close routine ends the process from
// here; when it unwinds instead (test doubles), the run just ends.
void RunThreadTop(Launcher& launcher) {
    std::string failure;
    try {
        UpdateRunThread(launcher);
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown";
    }
    if (launcher.run.closeCalled)
        return;
    try {
        FailRun(launcher, failure);
    } catch (...) {
        // The prompt's close ended the launcher.
    }
}

}  // namespace

void StartUpdateRun(Launcher& launcher) {
    MarkStartTime(launcher);
    launcher.run.RenewStop();
    launcher.run.closeCalled = false;
    std::lock_guard lock(launcher.run.threadMutex);
    std::thread previous = std::move(launcher.run.thread);
    launcher.run.thread = std::thread([&launcher, previous = std::move(previous)]() mutable {
        // The run that prompted for this one is about to end: wait for it so
        // two runs never work at once.
        if (previous.joinable())
            previous.join();
        RunThreadTop(launcher);
    });
}

void ShowLoadErrorPrompt(Launcher& launcher, const std::string& text, const std::string& caption) {
    Answer answer = Answer::Cancel;
    launcher.platform.ui.Invoke(
        [&] { answer = launcher.platform.dialogs.AskOkCancel(text, caption); });
    if (answer == Answer::Ok) {
        launcher.WriteJournal("Reload the game thread");
        StartUpdateRun(launcher);
        return;
    }
    launcher.ctx.updateActive = false;
    launcher.run.closeCalled = true;
    CloseRoutine(launcher, "showLoadErr");
    launcher.run.closeCalled = false;
}

}  // namespace varkoth
