/*
 * Carries out the page's StartGame command. The start parameter string first passes
 * AcceptArgument. It is then split at "|" into fields (SplitStartParams, ReadStartFields), and its
 * game version is checked by IsSafeGameVersion. Only after both checks are the chosen fields
 * copied into the launcher context, the install folder chosen again and the update run started.
 * ctx.startRequested is the shared gate: it is set only on the accepted path, so a refused call
 * leaves a later StartGame free to try again.
 */
#include "webbridge/start_game.h"

#include <algorithm>

#include "core/install_dir.h"
#include "update/install/version_record.h"
#include "update/run/update_run.h"
#include "webbridge/command_argument.h"

namespace varkoth {

StartPieces SplitStartParams(std::string_view text) {
    StartPieces fields;
    // Each pass takes the text up to the next "|" as field i and drops it with its bar. When no
    // bar is left, the remainder becomes field i and the loop stops. For example, "a||c" gives
    // fields 0 "a", 1 "" and 2 "c", and fields 3..19 stay empty. With 20 bars or more, field 19
    // ends at its own bar and whatever follows is lost.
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

StartFields ReadStartFields(std::string_view text) {
    StartPieces pieces = SplitStartParams(text);
    StartFields fields;
    fields.areaId = std::move(pieces[2]);
    fields.reportHost = std::move(pieces[4]);
    fields.serverId = std::move(pieces[8]);
    fields.resHost1 = std::move(pieces[11]);
    // This must follow the move of field 11, because it copies fields.resHost1, the moved-to
    // value, and not the emptied pieces[11].
    fields.resHost2 = pieces[12].empty() ? fields.resHost1 : std::move(pieces[12]);
    fields.gameVersion = std::move(pieces[15]);
    fields.reportsOff = std::move(pieces[16]);
    fields.canQuit = std::move(pieces[17]);
    fields.use64 = std::move(pieces[18]);
    fields.closeForced = std::move(pieces[19]);
    return fields;
}

bool IsSafeFolderName(std::string_view name) {
    if (name == "." || name == "..")
        return false;
    return name.find_first_of("/\\") == std::string_view::npos &&
           std::none_of(name.begin(), name.end(), IsControlByte);
}

bool IsSafeGameVersion(std::string_view version, std::string_view runDir,
                       std::string_view gameCode) {
    // Lowers ASCII letters only; other bytes, including those of UTF-8 characters, must match
    // exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto names = [&](std::string_view name) {
        return version.size() == name.size() &&
               std::equal(version.begin(), version.end(), name.begin(),
                          [&](char a, char b) { return lower(a) == lower(b); });
    };
    // For gameCode "vx" this is "vx_log.txt", so a version such as "VX_Log.TXT" is refused.
    const std::string journal = std::string(gameCode) + "_log.txt";
    const bool taken = names(runDir) || names(kVersionRecordName) ||
                       names(std::string(kVersionRecordName) + kVersionRecordTemporarySuffix) ||
                       names(journal);
    // Emptiness is tested here because IsSafeFolderName lets an empty name pass.
    return !version.empty() && !taken && IsSafeFolderName(version);
}

void StartGame(Launcher& launcher, const std::string& startParam) {
    LauncherContext& ctx = launcher.ctx;
    // A repeated start after an accepted one is dropped without a journal line.
    if (ctx.startRequested)
        return;
    if (!AcceptArgument(launcher, "StartGame", startParam))
        return;
    StartFields fields = ReadStartFields(startParam);
    if (!IsSafeGameVersion(fields.gameVersion, ctx.defaultRunDir, ctx.gameCode)) {
        launcher.WriteJournal("Refused game version " + Printable(fields.gameVersion));
        return;
    }

    // Set only after both checks, so a refused argument or version never closes the start.
    ctx.startRequested = true;
    launcher.WriteJournal("Start game");
    ctx.areaId = fields.areaId;
    ctx.reportHost = fields.reportHost;
    ctx.serverId = fields.serverId;
    ctx.startParam = startParam;
    ctx.resHost1 = fields.resHost1;
    ctx.resHost2 = fields.resHost2;
    ctx.gameVersion = fields.gameVersion;
    ctx.reportsOff = fields.reportsOff;
    ctx.canQuit = fields.canQuit;
    ctx.use64 = fields.use64;
    ctx.closeForced = fields.closeForced;
    // Only "0" clears the suffix; any other value, even empty, leaves the previous sysSuffix.
    if (ctx.use64 == "0")
        ctx.sysSuffix = "";
    // Only the part before the first "." matters; a version without one
    // keeps the previous major version.
    std::size_t dot = fields.gameVersion.find('.');
    // For example, "3.1.7" sets gameMajor to "3", and "3" alone leaves gameMajor untouched.
    if (dot != std::string::npos)
        ctx.gameMajor = fields.gameVersion.substr(0, dot);

    ChooseInstallDir(ctx, launcher.platform.clock);
    launcher.WriteJournal("Ready to Update, Ver:" + ctx.gameVersion.get() +
                          " canquit: " + ctx.canQuit.get());
    StartUpdateRun(launcher);
}

}  // namespace varkoth
