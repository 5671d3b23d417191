#include "update/road/game_start.h"

#include <filesystem>

#include "game/command_line.h"
#include "net/reports.h"
#include "session/close_routine.h"
#include "update/install/install_layout.h"
#include "update/install/install_tree.h"

namespace varkoth {

namespace {

void HideWindow(Launcher& launcher) {
    launcher.platform.ui.Invoke([&] { launcher.platform.window.Hide(); });
}

// A relative install folder (no usable root) lies below the launcher's
// current folder. The game starts in its own run folder, so every path it or
// its runner gets must be whole; when the current folder is gone the path
// stays as it is.
std::string AgainstCurrentFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::path whole = std::filesystem::absolute(path, ec);
    return ec ? path : whole.string();
}

// The close after the game start. The run's thread marks it so that, when the
// close ends the process by unwinding (test doubles do), the thread's top
// level knows the launcher has ended rather than failed.
void CloseAfterStart(Launcher& launcher) {
    launcher.run.closeCalled = true;
    CloseRoutine(launcher, "QUIT");
    launcher.run.closeCalled = false;
}

}  // namespace

void MarkStartTime(Launcher& launcher) {
    launcher.WriteJournal("CleckStartGame");
    launcher.ctx.startTime = launcher.platform.clock.Now();
}

void StartGameProcess(Launcher& launcher, const std::string& gameVersion, StartFolder folder) {
    LauncherContext& ctx = launcher.ctx;
    ctx.updateActive = false;
    launcher.WriteJournal(folder == StartFolder::kRunFolder ? "Start Game1" : "Start Game0");
    HideWindow(launcher);
    // The report goes out before the start: a start that then fails has
    // still been reported as started, which the operator's figures expect.
    SendGameStartedReport(launcher);

    const std::string installDir = ctx.installDir.get();
    RunNames names;
    names.installDir = installDir;
    names.gameVersion = gameVersion;
    names.defaultRunDir = ctx.defaultRunDir;
    const RunPaths paths = MakeRunPaths(names);
    const std::string runFolder = AgainstCurrentFolder(
        folder == StartFolder::kRunFolder ? paths.runFolder : paths.versionFolder);
    const std::string exePath = runFolder + ctx.exeName;
    const std::vector<std::string> argv =
        GameArgv(ctx.settings.gameRunner, exePath, SplitCommandLine(ctx.startParam.get()));

    if (!ctx.HallEdition()) {
        launcher.WriteJournal("CreateShellExecute");
        if (!launcher.platform.processes.SpawnDetached(argv, runFolder))
            launcher.WriteJournal("Start Game failed " + argv.front());
        CleanInstallFolder(ctx, installDir, gameVersion);
        CloseAfterStart(launcher);
        return;
    }

    // Hall edition: the window stays hidden for the game's first seconds,
    // whatever the hall does with it meanwhile.
    launcher.platform.ui.StartTimer(1, 1000, [&launcher] { HideTicker(launcher, 1); });
    launcher.WriteJournal("CreateProcess");
    HideWindow(launcher);
    // The game inherits the launcher's own current folder, as the hall's
    // games expect.
    if (launcher.platform.processes.SpawnAndWait(argv, "") < 0) {
        // Without its game the launcher must not stay invisible: the player
        // gets the window back and can close it.
        launcher.WriteJournal("Start Game failed " + argv.front());
        launcher.platform.ui.StopTimer(1);
        launcher.platform.ui.Invoke([&] { launcher.platform.window.Show(); });
        return;
    }
    CleanInstallFolder(ctx, installDir, gameVersion);
    CloseAfterStart(launcher);
}

void HideTicker(Launcher& launcher, int timerId) {
    if (timerId != 1)
        return;
    if (++launcher.run.hideTicks >= 10) {
        launcher.platform.ui.StopTimer(1);
        return;
    }
    launcher.platform.window.Hide();
}

}  // namespace varkoth
