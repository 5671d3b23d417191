/*
 * Deletes the install folder and the engine's per-user cache folders in the Wine prefix after the
 * player confirms, reporting fixed percentages to the page, then kills the game and closes.
 * EngineBaseFolder builds the base from WINEPREFIX, HOME and USER, falling back to the account
 * database when they are unset. ClearCache walks a fixed step table under that base.
 */
#include "webbridge/cache_clearing.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/file_tree.h"
#include "platform/process_names.h"
#include "session/close_routine.h"
#include "session/progress.h"
#include "webbridge/page_commands.h"

namespace varkoth {

namespace {

struct Step {
    std::string folder;  // appended to the base folder; "Low..." names its sibling
    const char* text;
    int percent;
};

// The account entry of this process: its name and home folder.
std::optional<passwd> Account(std::vector<char>& buffer) {
    // The entry's text fields point into buffer, so the caller reads them only while buffer lives.
    // A failed lookup, including one where buffer is too small for the entry, gives none.
    passwd entry{};
    passwd* found = nullptr;
    buffer.resize(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    return entry;
}

std::string Variable(const EnvLookup& getenv, const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> EngineBaseFolder(const EnvLookup& getenv) {
    // buffer is declared before account so that it outlives the entry whose strings it holds.
    std::vector<char> buffer;
    std::optional<passwd> account;
    // The account database stands in for HOME and USER when they are unset.
    auto accountField = [&](char* passwd::*field) -> std::string {
        // The database is read only when HOME or USER is missing, and a found entry is kept for
        // the second field.
        if (!account)
            account = Account(buffer);
        return account && (*account).*field != nullptr ? (*account).*field : "";
    };
    std::string prefix = Variable(getenv, "WINEPREFIX");
    if (prefix.empty()) {
        std::string home = Variable(getenv, "HOME");
        if (home.empty())
            home = accountField(&passwd::pw_dir);
        if (!home.empty())
            prefix = home + "/.wine";
    }
    std::string user = Variable(getenv, "USER");
    if (user.empty())
        user = accountField(&passwd::pw_name);
    // A relative prefix or an odd user name would name some other folder.
    if (prefix.empty() || prefix.front() != '/' || user.empty() ||
        user.find('/') != std::string::npos || user == "." || user == "..")
        return std::nullopt;
    // Trailing slashes are dropped but a lone "/" stays, so "/home/u/.wine//" becomes
    // "/home/u/.wine".
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    std::string base = prefix + "/drive_c/users/" + user + "/AppData/Local";
    if (!IsDirectory(base))
        return std::nullopt;
    return base;
}

void ClearCache(Launcher& launcher, const EnvLookup& getenv) {
    LauncherContext& ctx = launcher.ctx;
    if (launcher.platform.dialogs.AskOkCancel("此操作会删除缓存，请谨慎使用，是否继续？", "提示") !=
        Answer::Ok)
        return;
    ctx.cachesCleared = true;
    DeleteFolder(ctx.installDir, 1);
    Progress(launcher, "0.2", 20, 0);

    // Folders are appended to the base without a separator. "Low/mirendalgame" therefore lands in
    // the sibling ".../AppData/LocalLow/mirendalgame", while "/Unity/WebPlayer/Cache" stays below
    // ".../AppData/Local".
    const std::array<Step, 5> steps = {{
        {"Low/mirendalgame", "0.3", 30},
        {"Low/Unity/mirendalgame_mirendal", "0.4", 40},
        {"Low/Unity/mirendalgame_" + ctx.gameName, "0.6", 60},
        {"Low/Unity/WebPlayer/Cache", "0.8", 80},
        {"/Unity/WebPlayer/Cache", "1", 100},
    }};
    std::optional<std::string> base = EngineBaseFolder(getenv);
    // Progress is reported for every step even when no base folder was found, so the page still
    // reaches 100.
    for (const Step& step : steps) {
        if (base)
            DeleteFolder(*base + step.folder, 1);
        Progress(launcher, step.text, step.percent, 0);
    }

    launcher.WriteJournal("Clear directory completed ：" + ctx.installDir.get());
    launcher.platform.dialogs.Tell("清理完成，请重新进入游戏！", "提示");
    KillProcessesByName(launcher.platform.processes, ctx.exeName);
    ctx.canQuit = "1";
    CloseRoutine(launcher, "ClearCache");
}

void ClearCache(Launcher& launcher) {
    ClearCache(launcher, [](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace varkoth
