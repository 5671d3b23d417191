#include "core/install_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace varkoth {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureDirectory(const std::string& path) {
    return IsDirectory(path) || ::mkdir(path.c_str(), 0755) == 0;
}

// Makes path and its missing parents, private to the user as the XDG rules
// ask of a data folder that does not exist yet.
void MakeDataFolder(const std::string& path) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && !IsDirectory(prefix))
            ::mkdir(prefix.c_str(), 0700);
        if (end == std::string::npos)
            return;
    }
}

// Writes the probe, looks it up again and always removes it.
bool ProbeWritable(const std::string& probe, const std::string& content) {
    std::FILE* f = std::fopen(probe.c_str(), "w");
    if (f == nullptr)
        return false;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    struct stat st {};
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
        // The user's data folder is the launcher's to make; a configured
        // root is the operator's (a missing one may be an unmounted disk).
        if (ctx.settings.installRootsDefault)
            MakeDataFolder(root);
        if (root.back() != '/')
            root += '/';
        if (ctx.gameVersion.empty())
            ctx.gameVersion = ctx.defaultRunDir;
        std::string folder = root + ctx.gameCode;
        if (!EnsureDirectory(folder))
            continue;
        folder += "/" + ctx.gameVersion.get();
        if (!EnsureDirectory(folder))
            continue;
        std::string probe = folder + "/" + FormatStamp(clock.Local()) + ".txt";
        if (ProbeWritable(probe, ctx.gameVersion)) {
            result = root;
            break;
        }
    }
    std::string major = ctx.gameMajor;
    result += major == "1" ? ctx.gameCode + "/" : ctx.gameCode + major + "/";
    ctx.installDir = result;
    return result;
}

void CheckInstallAge(LauncherContext& ctx, const std::string& folder, const Clock& clock) {
    struct statx sx {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME | STATX_CTIME, &sx) != 0)
        return;
    // Linux keeps no creation time on some file systems; the last status
    // change stands in for it there.
    std::int64_t created =
        (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    if (clock.Now() - created > 60)
        ctx.fst = "0";
}

}  // namespace varkoth
