// Walking a folder tree depth first without ever passing through a link, with
// a bounded number of open descriptors whatever the depth: only the innermost
// few folders stay open, and a folder closed on the way down is reopened on
// the way back through ".." of its child and checked to be the same folder.
// A walk that cannot find its way back (the tree was moved under it) stops
// rather than act on the wrong folder. The call stack does not grow with the
// depth either. One walk belongs to one thread.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/owned_fd.h"

namespace varkoth {

// The flags every folder of a walk is opened with.
inline constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A position in a tree: the folders from the top down to the current one.
class FolderPath {
  public:
    // Starts at top, which must be an open folder.
    explicit FolderPath(OwnedFd top);

    int folder() const { return levels_.back().fd.get(); }
    std::size_t depth() const { return levels_.size() - 1; }

    // Enters the folder name inside the current one; false, staying put, when
    // it is no folder, is a link or cannot be opened (errno tells why).
    bool Enter(const std::string& name);
    // Back to the folder above; false (the walk is lost) when that folder
    // cannot be reopened as the same folder. Not at the top.
    bool Leave();

  private:
    struct Level {
        OwnedFd fd;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::vector<Level> levels_;
    std::size_t firstOpen_ = 0;  // levels below this index are closed
};

// What a walk does with the entries it meets.
class WalkVisitor {
  public:
    virtual ~WalkVisitor() = default;
    // An entry of the current folder (folder), with its own status (links
    // not followed). For a folder, true asks the walk to enter it.
    virtual bool Visit(int folder, const std::string& name, const struct stat& st) = 0;
    // After a folder that Visit asked to enter, back in its parent; entered
    // is false when it could not be entered. False stops the walk.
    virtual bool Left(int folder, const std::string& name, bool entered) = 0;
};

// The names in a folder, without "." and "..", read at once so that changes
// made while working through them cannot confuse the listing.
std::vector<std::string> ListFolder(int folder);

// Visits every entry below top, parents before their content. False when the
// walk stopped before the end (it lost its way, or Left said stop).
bool WalkTree(OwnedFd top, WalkVisitor& visitor);

}  // namespace varkoth
