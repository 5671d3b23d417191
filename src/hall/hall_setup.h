// What the hall link needs to know of the launcher: the game's name and
// executable (to find its window), where "patcherinfo.log" goes, where the
// message library may lie, and the desktop's windows. A value; the windows
// object outlives every link that uses it.
#pragma once

#include <string>
#include <vector>

#include "core/launcher_context.h"
#include "platform/game_windows.h"

namespace varkoth {

struct HallSetup {
    std::string gameName;  // a game window's title holds it
    std::string exeName;   // a game window's class may be it (as Wine names windows)
    std::string setupLog;  // set-up and events: "patcherinfo.log" in the first candidate root
    std::string sendLog = "log/patcherinfo.log";  // send results, from the current folder
    // Tried in this order from the current folder; the first that exists is loaded.
    std::vector<std::string> libraryPlaces = {"VVGameProcMsgHelper.so", "../VVGameProcMsgHelper.so",
                                              "../../VVGameProcMsgHelper.so"};
    GameWindows* windows = nullptr;
};

inline HallSetup HallSetupFor(const LauncherContext& ctx, GameWindows& windows) {
    HallSetup setup;
    setup.gameName = ctx.gameName;
    setup.exeName = ctx.exeName;
    std::string root =
        ctx.settings.installRoots.empty() ? std::string(".") : ctx.settings.installRoots.front();
    setup.setupLog = root + (root.ends_with('/') ? "" : "/") + "patcherinfo.log";
    setup.windows = &windows;
    return setup;
}

}  // namespace varkoth
