#include "update/install/install_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "archive/output_folder.h"
#include "platform/folder_walk.h"
#include "update/install/folder_completion.h"
#include "update/install/install_layout.h"
#include "update/install/kept_download.h"
#include "update/install/version_record.h"

namespace varkoth {

namespace {

// Files the update keeps for itself in the folders it fills: entries an
// extraction left unfinished, the incomplete mark, download files and their
// records. They describe the folder they are in and go nowhere else: a copy
// that took them along would, say, mark GAME/ incomplete for good.
bool IsUpdateOwnFile(const std::string& name) {
    return IsPartialEntryName(name) || name == kIncompleteMark || IsDownloadFileName(name);
}

class PartialSweep final : public WalkVisitor {
  public:
    bool Visit(int folder, const std::string& name, const struct stat& st) override {
        if (S_ISREG(st.st_mode) && IsPartialEntryName(name))
            ::unlinkat(folder, name.c_str(), 0);
        return S_ISDIR(st.st_mode);
    }
    bool Left(int, const std::string&, bool) override { return true; }
};

struct CleanRules {
    std::string keptVersion;
    std::string baseVersion;
    std::string runDir;
    std::array<std::string, 4> keptFiles;
};

// Tidies a tree by the keep rules, which look at each folder's whole path.
class TreeClean final : public WalkVisitor {
  public:
    TreeClean(const std::string& top, const CleanRules& rules) : path_(top), rules_(rules) {}

    bool Visit(int folder, const std::string& name, const struct stat& st) override {
        const std::string entryPath = path_ + "/" + name;
        // A link to a folder is judged as a folder but never entered.
        struct stat target = st;
        if (S_ISLNK(st.st_mode))
            ::fstatat(folder, name.c_str(), &target, 0);
        if (S_ISDIR(target.st_mode)) {
            if (entryPath.find(rules_.baseVersion) != std::string::npos ||
                entryPath.find(rules_.runDir) != std::string::npos ||
                entryPath.find(rules_.keptVersion) != std::string::npos)
                return false;
            if (S_ISLNK(st.st_mode)) {
                ::unlinkat(folder, name.c_str(), 0);
                return false;
            }
            path_ = entryPath;
            return true;
        }
        bool kept = false;
        for (const std::string& keptName : rules_.keptFiles)
            kept = kept || name == keptName;
        if (!kept)
            ::unlinkat(folder, name.c_str(), 0);
        return false;
    }

    bool Left(int folder, const std::string& name, bool) override {
        path_.resize(path_.size() - name.size() - 1);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);  // stays when not empty
        return true;
    }

  private:
    std::string path_;  // of the folder being visited
    const CleanRules& rules_;
};

}  // namespace

std::optional<CopyFailure> CopyFolder(const std::string& source, const std::string& destination,
                                      const std::set<std::string>& skipFiles) {
    return CopyTree(source, destination, skipFiles, IsUpdateOwnFile);
}

void RemovePartialEntries(const std::string& folder) {
    PartialSweep sweep;
    if (OwnedFd top = OpenFolder(folder); top.ok())
        WalkTree(std::move(top), sweep);
}

int CleanInstallFolder(const LauncherContext& ctx, const std::string& folder,
                       const std::string& keptVersion) {
    if (IsProtectedFolder(folder))
        return 0;
    if (!EntryExists(folder))
        return 1;
    const CleanRules rules{
        keptVersion,
        BaseVersion(keptVersion),
        ctx.defaultRunDir,
        {"7zdec.exe", kVersionRecordName, kInstalledListName, ctx.gameCode + "_log.txt"}};
    if (OwnedFd dir = OpenFolder(folder); dir.ok()) {
        TreeClean clean(folder, rules);
        WalkTree(std::move(dir), clean);
    }
    return RemoveEmptyFolder(folder) ? 1 : 0;
}

}  // namespace varkoth
