#include "update/update_run.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "game/game_start.h"
#include "net/close_routine.h"
#include "net/http_get.h"
#include "update/file_tree.h"
#include "update/package_install.h"
#include "update/process_names.h"
#include "update/run_record.h"

namespace varkoth {

namespace {

namespace fs = std::filesystem;

// INTERIM: stand-ins for the version files unit until it lands.
std::string InterimBaseVersion(const std::string& v, bool& hasDot) {
    auto first = v.find('.');
    hasDot = first != std::string::npos;
    if (!hasDot)
        return "1.0.0";
    auto second = v.find('.', first + 1);
    std::string p1 = v.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                       : second - first - 1);
    return v.substr(0, first) + "." + p1 + ".1";
}
bool InterimCheckGameFiles(const std::string&, const std::string&) {
    return true;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// One level, failure ignored: the download creates what is missing anyway.
void CreateFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directory(path, ec);
}

// Every file the current-installation test requires in the game run folder.
// "Assembly-CSharp.dll" holds the game's own code: without it the game cannot
// start, so an installation that lacks it is not current.
bool InstallationComplete(const LauncherContext& ctx, const RunRecord& run) {
    const std::string data = run.runFolder + ctx.gameCode + "_Data/";
    return Exists(run.gameExe) && Exists(data + "globalgamemanagers") &&
           Exists(data + "Managed/Assembly-CSharp-firstpass.dll") &&
           Exists(data + "Managed/Assembly-CSharp.dll") &&
           InterimCheckGameFiles(run.runFolder, run.fileList);
}

void FillRunRecord(Launcher& launcher, RunRecord& run) {
    LauncherContext& ctx = launcher.ctx;
    run.gameVersion = ctx.gameVersion.get();
    run.installDir = ctx.installDir.get();
    run.exeName = ctx.exeName;

    const std::string stamp = FormatStamp(launcher.platform.clock.Local());
    launcher.run.runStamp = stamp;

    bool hasDot = false;
    run.baseVersion = InterimBaseVersion(run.gameVersion, hasDot);
    if (hasDot)
        launcher.WriteJournal("BaseVer:" + run.baseVersion);

    run.counterText = std::to_string(++launcher.run.runCounter);
    const std::string versionPath = "/version/" + run.gameVersion + "/" + ctx.gameCode;
    run.fullPackagePath = versionPath + ctx.sysSuffix.get() + ".7z?t=" + run.counterText;
    run.patchPackagePath = versionPath + "_s.7z?t=" + run.counterText;
    run.downloadFileName = ctx.gameCode + "_Game" + stamp + ".dat";
    run.recordPath = run.installDir + "microversion.txt";
    run.versionFolder = run.installDir + run.gameVersion + "/";
    run.baseFolder = run.installDir + run.baseVersion + "/";
    run.versionExe = run.versionFolder + run.exeName;
    run.downloadPath = run.versionFolder + run.downloadFileName;
    run.runFolder = run.installDir + ctx.defaultRunDir + "/";
    run.gameExe = run.runFolder + run.exeName;
}

void UpdateRunThread(Launcher& launcher) {
    LauncherContext& ctx = launcher.ctx;
    RunRecord run;
    FillRunRecord(launcher, run);

    KillProcessesByName(launcher.platform.processes, "ZVRMbuybox.exe");

    // A missing or unreadable record leaves "0", which never matches.
    try {
        std::ifstream in(run.recordPath);
        std::string line;
        if (in && std::getline(in, line))
            run.localVersion = line;
    } catch (const std::exception&) {
    }

    run.resourceAddress = NextResourceAddress(launcher, false);
    if (ctx.use64 == "2") {
        // INTERIM: manifest
        (void)HttpGet(launcher, run.resourceAddress + "/version/" + run.gameVersion + "/md5.txt",
                      1, 1);
    }

    if (run.localVersion == run.gameVersion) {
        launcher.WriteJournal("VerStrOK");
        if (InstallationComplete(ctx, run)) {
            launcher.WriteJournal("Version and file OK, start the game");
            StartGameProcess(launcher, run.gameVersion, "1");
            return;
        }
        run.mayUseBase = 0;
    }

    if (!Exists(run.versionFolder))
        CreateFolder(run.versionFolder);
    if (run.mayUseBase == 1 && Exists(run.baseFolder)) {
        CopyFolder(run.baseFolder, run.versionFolder);
        if (Exists(run.versionExe) &&
            Exists(run.versionFolder + ctx.gameCode + "_Data/Managed/Assembly-CSharp.dll")) {
            run.patch = 1;
            launcher.WriteJournal("QeBaseVer");
        }
    }
    InstallPackage(launcher, run);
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
    launcher.run.stopRequested = false;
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

std::string NextResourceAddress(Launcher& launcher, bool keep) {
    LauncherContext& ctx = launcher.ctx;
    ctx.updateActive = true;
    if (ctx.resHostIndex == 1) {
        if (!keep)
            ctx.resHostIndex = 0;
        return ctx.resHost2.get();
    }
    if (!keep)
        ctx.resHostIndex = 1;
    return ctx.resHost1.get();
}

}  // namespace varkoth
