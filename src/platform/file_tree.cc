#include "platform/file_tree.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/folder_walk.h"

namespace varkoth {

OwnedFd OpenFolder(const std::string& path) {
    if (path.size() < PATH_MAX)
        return OwnedFd(::open(path.c_str(), kOpenFolderFlags));
    OwnedFd dir(::open(path.front() == '/' ? "/" : ".", kOpenFolderFlags));
    std::size_t start = 0;
    while (dir.ok() && start < path.size()) {
        // The longest piece that ends at a "/" and fits the limit.
        std::size_t end = path.size();
        if (end - start >= PATH_MAX) {
            end = path.rfind('/', start + PATH_MAX - 1);
            if (end == std::string::npos || end <= start)
                return OwnedFd();
        }
        const std::string piece = path.substr(start, end - start);
        if (!piece.empty())
            dir = OwnedFd(::openat(dir.get(), piece.c_str(), kOpenFolderFlags));
        start = end + 1;
    }
    return dir;
}

namespace {

// The folder that holds path's last element, and that element's name.
struct Parent {
    OwnedFd folder;
    std::string name;
};
Parent OpenParent(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {OwnedFd(::open(".", kOpenFolderFlags)), path};
    return {OpenFolder(slash == 0 ? "/" : path.substr(0, slash)), path.substr(slash + 1)};
}

bool Lstat(int folder, const std::string& name, struct stat& st) {
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies the data of in to out: a reflink where the file system shares
// extents, else a copy inside the kernel, else through a buffer.
bool CopyData(int in, int out) {
    if (::ioctl(out, FICLONE, in) == 0)
        return true;
    bool first = true;
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0) {
            first = false;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (!first)
            return false;
        break;  // not offered between these files: copy through a buffer
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || !WriteAll(out, {buffer.data(), static_cast<std::size_t>(n)}))
            return false;
    }
}

// Each copy step below gives 0 when done, else the errno of its failure.

// A name for a copy on its way in, of the form the sweeps of partial
// entries know: a copy killed midway leaves nothing else.
std::string PartialCopyName() {
    static std::atomic<unsigned> counter{0};
    return ".vkpart-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// The copy is written beside the file it replaces and renamed over it, so a
// file that cannot be opened for writing (read-only, unchanged between two
// versions) is replaced all the same, and the name never holds half a copy.
int CopyFile(int from, int to, const std::string& name, const struct stat& source) {
    OwnedFd in(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.ok())
        return errno;
    struct stat existing {};
    if (Lstat(to, name, existing)) {
        if (SameFile(existing, source))
            return 0;
        if (S_ISDIR(existing.st_mode))
            return EISDIR;
    }
    std::string partial;
    OwnedFd out;
    for (int attempt = 0; attempt < 100 && !out.ok(); ++attempt) {
        partial = PartialCopyName();
        out = OwnedFd(::openat(to, partial.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.ok() && errno != EEXIST)
            return errno;
    }
    if (!out.ok())
        return EEXIST;
    int error = 0;
    if (!CopyData(in.get(), out.get()) || ::fchmod(out.get(), source.st_mode & 0777) != 0)
        error = errno != 0 ? errno : EIO;
    if (error == 0) {
        const std::array<timespec, 2> times{source.st_atim, source.st_mtim};
        ::futimens(out.get(), times.data());
        if (!out.Close() || ::renameat(to, partial.c_str(), to, name.c_str()) != 0)
            error = errno != 0 ? errno : EIO;
    }
    if (error != 0)
        ::unlinkat(to, partial.c_str(), 0);  // no half copy stays behind
    return error;
}

int CopyLink(int from, int to, const std::string& name, const struct stat& source) {
    std::string target(static_cast<std::size_t>(source.st_size) + 1, '\0');
    ssize_t n = ::readlinkat(from, name.c_str(), target.data(), target.size());
    if (n < 0)
        return errno;
    if (static_cast<std::size_t>(n) >= target.size())
        return EAGAIN;  // the link changed while it was read
    target.resize(static_cast<std::size_t>(n));
    struct stat existing {};
    if (Lstat(to, name, existing)) {
        if (S_ISDIR(existing.st_mode))
            return EISDIR;
        ::unlinkat(to, name.c_str(), 0);
    }
    return ::symlinkat(target.c_str(), to, name.c_str()) == 0 ? 0 : errno;
}

// Copies a tree entry by entry, walking the destination alongside the
// source, and keeps the first failure. avoid is the top destination: a
// folder that is it (the destination inside the source) is not copied into
// itself.
class TreeCopy final : public WalkVisitor {
  public:
    TreeCopy(OwnedFd to, const std::string& path, const struct stat& avoid,
             const std::set<std::string>& skip, const LeaveOut& leaveOut)
        : to_(std::move(to)),
          path_(path),
          topLength_(path.size()),
          avoid_(avoid),
          skip_(skip),
          leaveOut_(leaveOut) {}

    bool Visit(int from, const std::string& name, const struct stat& st) override {
        const int to = to_.folder();
        if (S_ISREG(st.st_mode)) {
            if (!(leaveOut_ && leaveOut_(name)) && !Skipped(name))
                Note(name, CopyFile(from, to, name, st));
        } else if (S_ISLNK(st.st_mode)) {
            Note(name, CopyLink(from, to, name, st));
        } else if (S_ISDIR(st.st_mode) && !SameFile(st, avoid_)) {
            if (::mkdirat(to, name.c_str(), 0777) != 0 && errno != EEXIST)
                return Note(name, errno);
            if (!to_.Enter(name))
                return Note(name, errno);
            struct stat target {};
            if (::fstat(to_.folder(), &target) == 0 && !SameFile(st, target)) {
                path_ += "/" + name;
                return true;
            }
            to_.Leave();
        }
        // Devices, pipes and sockets are not copied: opening a pipe would block.
        return false;
    }

    bool Left(int, const std::string& name, bool entered) override {
        if (!entered)
            Note(name, errno != 0 ? errno : EIO);  // the source folder cannot be read
        path_.resize(path_.size() - name.size() - 1);
        if (to_.Leave())
            return true;
        Note("", EIO);  // the destination moved under the copy
        return false;
    }

    std::optional<CopyFailure> failure;

  private:
    // Keeps the first failure; false, for Visit to return.
    bool Note(const std::string& name, int error) {
        if (error != 0 && !failure)
            failure = CopyFailure{name.empty() ? path_ : path_ + "/" + name, error};
        return false;
    }

    bool Skipped(const std::string& name) const {
        if (skip_.empty())
            return false;
        if (path_.size() == topLength_)
            return skip_.contains(name);
        return skip_.contains(path_.substr(topLength_ + 1) + "/" + name);
    }

    FolderPath to_;
    std::string path_;  // of the destination folder being filled
    std::size_t topLength_;
    struct stat avoid_;
    const std::set<std::string>& skip_;
    const LeaveOut& leaveOut_;
};

std::vector<std::string> HomeFolders() {
    std::vector<std::string> homes;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        homes.emplace_back(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr)
        homes.emplace_back(found->pw_dir);
    return homes;
}

}  // namespace

bool IsProtectedFolder(const std::string& path) {
    if (path.empty())
        return true;
    struct stat st {};
    OwnedFd folder = OpenFolder(path);
    if (!folder.ok() || ::fstat(folder.get(), &st) != 0)
        return false;
    struct stat root {};
    if (::stat("/", &root) == 0 && SameFile(st, root))
        return true;
    // A mount point's root (its parent is on another device) counts as a root.
    struct stat parent {};
    if (::fstatat(folder.get(), "..", &parent, 0) == 0 && parent.st_dev != st.st_dev)
        return true;
    for (const std::string& home : HomeFolders()) {
        struct stat homeStat {};
        if (::stat(home.c_str(), &homeStat) == 0 && SameFile(st, homeStat))
            return true;
    }
    return false;
}

bool EntryExists(const std::string& path) {
    if (path.size() < PATH_MAX) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
    Parent parent = OpenParent(path);
    struct stat st {};
    return parent.folder.ok() && Lstat(parent.folder.get(), parent.name, st);
}

bool RemoveEmptyFolder(const std::string& path) {
    Parent parent = OpenParent(path);
    return parent.folder.ok() &&
           ::unlinkat(parent.folder.get(), parent.name.c_str(), AT_REMOVEDIR) == 0;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

class TreeDelete final : public WalkVisitor {
  public:
    explicit TreeDelete(int removeItself) : removeItself_(removeItself) {}

    bool Visit(int folder, const std::string& name, const struct stat& st) override {
        if (S_ISDIR(st.st_mode))
            return true;
        ::unlinkat(folder, name.c_str(), 0);  // files and links alike
        return false;
    }

    bool Left(int folder, const std::string& name, bool) override {
        if (removeItself_ == 1)
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        return true;
    }

  private:
    int removeItself_;
};

}  // namespace

std::optional<CopyFailure> CopyTree(const std::string& source, const std::string& destination,
                                    const std::set<std::string>& skipFiles,
                                    const LeaveOut& leaveOut) {
    OwnedFd from = OpenFolder(source);
    if (!from.ok())
        return CopyFailure{source, errno};
    {
        Parent parent = OpenParent(destination);
        if (parent.folder.ok())
            ::mkdirat(parent.folder.get(), parent.name.c_str(), 0777);
    }
    OwnedFd to = OpenFolder(destination);
    if (!to.ok())
        return CopyFailure{destination, errno};
    struct stat fromStat {};
    struct stat toStat {};
    if (::fstat(from.get(), &fromStat) != 0 || ::fstat(to.get(), &toStat) != 0)
        return CopyFailure{destination, errno};
    if (SameFile(fromStat, toStat))
        return std::nullopt;
    std::string top = destination;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    TreeCopy copy(std::move(to), top, toStat, skipFiles, leaveOut);
    WalkTree(std::move(from), copy);
    return copy.failure;
}

std::string CopyFailureLine(const CopyFailure& failure) {
    return "Copy failed " + failure.path + " (" +
           std::error_code(failure.error, std::generic_category()).message() + ")";
}

int DeleteFolder(const std::string& folder, int removeItself) {
    if (IsProtectedFolder(folder))
        return 0;
    if (!EntryExists(folder))
        return 1;
    struct stat st {};
    Parent parent = OpenParent(folder);
    if (parent.folder.ok() && Lstat(parent.folder.get(), parent.name, st) && S_ISLNK(st.st_mode)) {
        // A link named as the folder: the link goes, its target is left alone.
        if (removeItself != 1)
            return 1;
        return ::unlinkat(parent.folder.get(), parent.name.c_str(), 0) == 0 ? 1 : 0;
    }
    if (OwnedFd dir = OpenFolder(folder); dir.ok()) {
        TreeDelete deletion(removeItself);
        WalkTree(std::move(dir), deletion);
    }
    if (removeItself != 1)
        return 1;
    return RemoveEmptyFolder(folder) ? 1 : 0;
}

}  // namespace varkoth
