#include "webbridge/start_game.h"

#include <algorithm>

#include "shell/install_dir.h"
#include "update/update_run.h"
#include "webbridge/command_argument.h"

namespace varkoth {

StartFields SplitStartParams(std::string_view text) {
    StartFields fields;
    for (std::size_t i = 0; i < kStartFieldCount; ++i) {
        std::size_t bar = text.find('|');
        if (bar == std::string_view::npos) {
            fields[i] = std::string(text);
            break;
        }
        fields[i] = std::string(text.substr(0, bar));
        text.remove_prefix(bar + 1);
    }
    return fields;
}

bool IsSafeFolderName(std::string_view name) {
    if (name == "." || name == "..")
        return false;
    return name.find_first_of("/\\") == std::string_view::npos &&
           std::none_of(name.begin(), name.end(), IsControlByte);
}

bool IsSafeGameVersion(std::string_view version, std::string_view runDir) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const bool isRunDir = version.size() == runDir.size() &&
                          std::equal(version.begin(), version.end(), runDir.begin(),
                                     [&](char a, char b) { return lower(a) == lower(b); });
    return !version.empty() && !isRunDir && IsSafeFolderName(version);
}

void StartGame(Launcher& launcher, const std::string& startParam) {
    LauncherContext& ctx = launcher.ctx;
    if (ctx.startRequested)
        return;
    if (!AcceptArgument(launcher, "StartGame", startParam))
        return;
    StartFields fields = SplitStartParams(startParam);
    if (!IsSafeGameVersion(fields[15], ctx.defaultRunDir)) {
        launcher.WriteJournal("Refused game version " + Printable(fields[15]));
        return;
    }

    ctx.startRequested = true;
    launcher.WriteJournal("Start game");
    if (fields[12].empty())
        fields[12] = fields[11];
    ctx.areaId = fields[2];
    ctx.reportHost = fields[4];
    ctx.serverId = fields[8];
    ctx.startParam = startParam;
    ctx.resHost1 = fields[11];
    ctx.resHost2 = fields[12];
    ctx.gameVersion = fields[15];
    ctx.reportsOff = fields[16];
    ctx.canQuit = fields[17];
    ctx.use64 = fields[18];
    ctx.closeForced = fields[19];
    if (ctx.use64 == "0")
        ctx.sysSuffix = "";
    // Only the part before the first "." matters; a version without one
    // keeps the previous major version.
    std::size_t dot = fields[15].find('.');
    if (dot != std::string::npos)
        ctx.gameMajor = fields[15].substr(0, dot);

    ChooseInstallDir(ctx, launcher.platform.clock);
    launcher.WriteJournal("Ready to Update, Ver:" + ctx.gameVersion.get() +
                          " canquit: " + ctx.canQuit.get());
    StartUpdateRun(launcher);
}

}  // namespace varkoth
