/*
 * Picks the first configured root where the game code and version folders can be made and a probe
 * file can be written and found again. It then stores that root plus the game folder as
 * installDir. It also clears fst when a folder is older than a minute.
 */
#include "shell/install_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace varkoth {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureDirectory(const std::string& path) {
    // An existing folder is accepted as it is. mkdir creates only the last level and fails if a
    // non-folder already has the name.
    return IsDirectory(path) || ::mkdir(path.c_str(), 0755) == 0;
}

// Writes the probe, looks it up again and always removes it.
bool ProbeWritable(const std::string& probe, const std::string& content) {
    std::FILE* f = std::fopen(probe.c_str(), "w");
    if (f == nullptr)
        return false;
    // The write's result is not checked. Success rests only on the probe being found afterwards.
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    struct stat st {};
    // lstat does not follow links, so a symlink at the probe path counts as not found.
    bool found = ::lstat(probe.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    ::unlink(probe.c_str());
    return found;
}

}  // namespace

std::string ChooseInstallDir(LauncherContext& ctx, const Clock& clock) {
    std::string result;
    for (std::string root : ctx.settings.installRoots) {
        if (root.empty())
            continue;
        if (root.back() != '/')
            root += '/';
        // An empty version falls back to defaultRunDir, and that value stays in ctx for later use.
        if (ctx.gameVersion.empty())
            ctx.gameVersion = ctx.defaultRunDir;
        std::string folder = root + ctx.gameCode;
        if (!EnsureDirectory(folder))
            continue;
        folder += "/" + ctx.gameVersion.get();
        if (!EnsureDirectory(folder))
            continue;
        // The probe is named after the local time stamp and sits in the version folder.
        std::string probe = folder + "/" + FormatStamp(clock.Local()) + ".txt";
        if (ProbeWritable(probe, ctx.gameVersion)) {
            result = root;
            break;
        }
    }
    // When no root passes, result is empty and installDir is relative. With major "1" it is
    // gameCode plus "/"; with gameCode "ab" and major "2" it is "ab2/".
    std::string major = ctx.gameMajor;
    result += major == "1" ? ctx.gameCode + "/" : ctx.gameCode + major + "/";
    ctx.installDir = result;
    return result;
}

void CheckInstallAge(LauncherContext& ctx, const std::string& folder, const Clock& clock) {
    struct statx sx {};
    // If statx fails, fst is left as it was.
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME | STATX_CTIME, &sx) != 0)
        return;
    // Linux keeps no creation time on some file systems; the last status
    // change stands in for it there.
    std::int64_t created =
        (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    // For example, created at 1000 and now 1061 gives 61 > 60, which clears fst.
    if (clock.Now() - created > 60)
        ctx.fst = "0";
}

}  // namespace varkoth
