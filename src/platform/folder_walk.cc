/*
 * Walks a tree without recursion: FolderPath holds the chain of opened folders from the top down,
 * with dev and ino kept for each so that a closed one can be checked when it is reopened. WalkTree
 * keeps its own stack of listings alongside, one per entered folder. It calls Visit for each
 * entry, and Enter only when Visit returned true for a folder. Each finished listing is matched by
 * one Leave and one Left, so the two stacks stay the same height.
 */
#include "platform/folder_walk.h"

#include <dirent.h>
#include <unistd.h>

#include <string_view>

namespace varkoth {

namespace {

// Folders held open at once by one position; deeper walks reopen the ones
// above on the way back.
constexpr std::size_t kOpenLevels = 8;

}  // namespace

FolderPath::FolderPath(OwnedFd top) {
    Level level;
    struct stat st {};
    if (top.ok() && ::fstat(top.get(), &st) == 0) {
        level.dev = st.st_dev;
        level.ino = st.st_ino;
    }
    level.fd = std::move(top);
    levels_.push_back(std::move(level));
}

bool FolderPath::Enter(const std::string& name) {
    OwnedFd child(::openat(folder(), name.c_str(), kOpenFolderFlags | O_NOFOLLOW));
    struct stat st {};
    if (!child.ok() || ::fstat(child.get(), &st) != 0)
        return false;
    levels_.push_back({std::move(child), st.st_dev, st.st_ino});
    // Keeps at most kOpenLevels descriptors open: entering a ninth level (size 9, firstOpen_ 0, 9
    // > 8) closes level 0 and moves firstOpen_ to 1.
    if (levels_.size() - firstOpen_ > kOpenLevels)
        levels_[firstOpen_++].fd.Close();
    return true;
}

bool FolderPath::Leave() {
    if (levels_.size() < 2)
        return false;
    Level& parent = levels_[levels_.size() - 2];
    // A parent closed on the way down is reopened through ".." of the current folder and must
    // match the dev and ino recorded when it was entered; otherwise the tree moved and the walk
    // gives up.
    if (!parent.fd.ok()) {
        OwnedFd reopened(::openat(folder(), "..", kOpenFolderFlags));
        struct stat st {};
        if (!reopened.ok() || ::fstat(reopened.get(), &st) != 0 || st.st_dev != parent.dev ||
            st.st_ino != parent.ino)
            return false;
        parent.fd = std::move(reopened);
        // Only the reopened parent is open again; any levels above it stay closed, so firstOpen_
        // points at it.
        firstOpen_ = levels_.size() - 2;
    }
    levels_.pop_back();
    return true;
}

std::vector<std::string> ListFolder(int folder) {
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // used and the caller's folder stays open.
    int copy = ::dup(folder);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool WalkTree(OwnedFd top, WalkVisitor& visitor) {
    struct Level {
        std::string name;  // of the folder in its parent (empty for the top)
        std::vector<std::string> entries;
        std::size_t next = 0;
    };
    FolderPath path(std::move(top));
    std::vector<Level> levels;
    levels.push_back({{}, ListFolder(path.folder()), 0});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            const std::string name = std::move(level.name);
            levels.pop_back();
            // The top folder's listing is done, and there is no parent to leave, so Left is not
            // called for it.
            if (levels.empty())
                break;
            if (!path.Leave() || !visitor.Left(path.folder(), name, true))
                return false;
            continue;
        }
        const std::string name = std::move(level.entries[level.next++]);
        struct stat st {};
        // An entry that can no longer be statted is skipped without a Visit.
        if (::fstatat(path.folder(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since the listing
        if (!visitor.Visit(path.folder(), name, st) || !S_ISDIR(st.st_mode))
            continue;
        if (!path.Enter(name)) {
            if (!visitor.Left(path.folder(), name, false))
                return false;
            continue;
        }
        levels.push_back({name, ListFolder(path.folder()), 0});
    }
    return true;
}

}  // namespace varkoth
