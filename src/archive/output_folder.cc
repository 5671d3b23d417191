/*
 * Turns archive entry names into path elements and writes entries below an open output folder
 * through descriptors only. Each folder is entered with openat one element at a time without
 * following links. Each file is written under a unique partial name and renamed to its real name
 * once complete. OutputFolder keeps a table of folder nodes, one cached open folder and the state
 * of the single file being written; CreateFile needs a folder just returned by OpenFolder, then
 * CommitFile or AbandonFile. While holding, committed files and made folders are recorded so that
 * PlaceHeld can rename them in entry order or DropHeld can remove them.
 */
#include "archive/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <utility>

namespace varkoth {

namespace {

constexpr std::string_view kPartialPrefix = ".vkpart-";

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// After the prefix, the rest must split at its first dash into two non-empty digit runs.
// ".vkpart-12-3" passes, while ".vkpart-12-" and ".vkpart-12-3-4" fail.
bool IsPartialEntryName(std::string_view name) {
    if (!name.starts_with(kPartialPrefix))
        return false;
    name.remove_prefix(kPartialPrefix.size());
    const std::size_t dash = name.find('-');
    return dash != std::string_view::npos && IsDigits(name.substr(0, dash)) &&
           IsDigits(name.substr(dash + 1));
}

std::optional<std::vector<std::string>> EntryPathElements(std::string_view name) {
    std::vector<std::string> elements;
    // Only a leading separator counts as absolute. A prefix such as "C:" is kept as an ordinary
    // element.
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return std::nullopt;
    std::string element;
    // finish closes one element: ".." rejects the whole name, and empty and "." elements are
    // dropped. So "a\./b//c" gives a, b, c, and an empty name gives an empty list rather than
    // nothing.
    auto finish = [&]() {
        if (element == "..")
            return false;
        if (!element.empty() && element != ".")
            elements.push_back(element);
        element.clear();
        return true;
    };
    for (char c : name) {
        if (c != '/' && c != '\\') {
            element.push_back(c);
        } else if (!finish()) {
            return std::nullopt;
        }
    }
    // The last element has no separator after it, so it is closed here.
    if (!finish())
        return std::nullopt;
    return elements;
}

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens the folder name inside folder, making it when missing and make is
// set (*made tells whether it was made here). Inside the output folder a link
// is never followed.
OutputFolder::Status Step(int folder, const std::string& name, bool followLinks, bool make,
                          OwnedFd& next, bool* made = nullptr) {
    // O_DIRECTORY makes a file of that name fail to open. O_NOFOLLOW, used inside the output
    // folder, makes a link fail instead of being followed.
    const int flags = kFolderFlags | (followLinks ? 0 : O_NOFOLLOW);
    int fd = ::openat(folder, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT && make) {
        // mkdirat may fail because another thread made the folder meanwhile. The folder is then
        // opened all the same and *made stays false, so only the caller that made it records it.
        const bool madeHere = ::mkdirat(folder, name.c_str(), 0777) == 0;
        if (made != nullptr)
            *made = madeHere;
        fd = ::openat(folder, name.c_str(), flags);
    }
    if (fd >= 0) {
        next = OwnedFd(fd);
        return OutputFolder::Status::kOk;
    }
    struct stat st {};
    // A failed open on a link is told apart from other failures by examining the name itself
    // without following it.
    if (!followLinks && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        return OutputFolder::Status::kThroughLink;
    return OutputFolder::Status::kFailed;
}

// Shared by every OutputFolder in the process, so partial names from different threads never
// collide; the pid separates processes writing into one folder.
std::atomic<unsigned> tempCounter{0};

}  // namespace

OwnedFd OpenOrMakeFolder(const std::string& path, std::vector<std::string>* made) {
    // A path starting with "/" is walked from the root and any other from the current folder; an
    // empty path opens the current folder.
    OwnedFd current(::open(!path.empty() && path.front() == '/' ? "/" : ".", kFolderFlags));
    std::string walked = !path.empty() && path.front() == '/' ? "/" : "";
    std::size_t start = 0;
    while (current.ok() && start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string element = path.substr(start, end - start);
        start = end + 1;
        if (element.empty() || element == ".")
            continue;
        walked += element;
        OwnedFd next;
        bool madeHere = false;
        if (Step(current.get(), element, true, true, next, &madeHere) != OutputFolder::Status::kOk)
            return OwnedFd();
        // walked is the path as given up to this element, e.g. "out/a" when "out" existed and "a"
        // was made here. Each made folder is appended after its parent.
        if (madeHere && made != nullptr)
            made->push_back(walked);
        walked += "/";
        current = std::move(next);
    }
    return current;
}

OutputFolder::Status OutputFolder::OpenFolder(const std::vector<std::string>& path,
                                              std::size_t count, int& folder) {
    if (!root_.ok())
        return Status::kFailed;
    return Enter(folders_.Of(path, count, cachedNode_), true, folder);
}

OutputFolder::Status OutputFolder::Enter(std::size_t node, bool make, int& folder) {
    if (!root_.ok())
        return Status::kFailed;
    // Node 0 is the output folder itself, always open as root_.
    if (node == 0) {
        folder = root_.get();
        return Status::kOk;
    }
    if (node == cachedNode_ && cached_.ok()) {
        folder = cached_.get();
        return Status::kOk;
    }
    // Up from the folder used last when that is the shorter way to a folder
    // both lie below; each step up must reach the folder the table means
    // (not one that a rename meanwhile put above it), else the way starts
    // again from the root.
    std::size_t at = 0;
    OwnedFd current;  // the folder of at; empty: the root
    const std::size_t common = cached_.ok() ? folders_.Common(cachedNode_, node) : 0;
    // Steps up from the cached folder to the common one are weighed against steps down from the
    // root. With the cached folder at depth 4 and the common parent at depth 3, 1 < 3, so the walk
    // goes up.
    if (common != 0 &&
        folders_.depth(cachedNode_) - folders_.depth(common) < folders_.depth(common)) {
        at = cachedNode_;
        current = std::move(cached_);
        while (at != common) {
            OwnedFd up(::openat(current.get(), "..", kFolderFlags));
            struct stat st {};
            at = folders_.parent(at);
            // The parent is advanced before the check, so the descriptor reached through ".." is
            // compared with the identity recorded for that parent. A mismatch or failure restarts
            // from the root.
            if (!up.ok() || ::fstat(up.get(), &st) != 0 || !folders_.Is(at, st.st_dev, st.st_ino)) {
                at = 0;
                current = OwnedFd();
                break;
            }
            current = std::move(up);
        }
    }
    // Cleared before walking down, so a step that fails leaves no folder wrongly marked as cached.
    cached_ = OwnedFd();
    cachedNode_ = 0;
    for (const std::size_t step : folders_.Down(at, node)) {
        OwnedFd next;
        bool made = false;
        const Status status = Step(current.ok() ? current.get() : root_.get(), folders_.name(step),
                                   false, make, next, &made);
        if (status != Status::kOk)
            return status;
        struct stat st {};
        // The identity recorded here is what a later walk up through ".." is checked against.
        if (::fstat(next.get(), &st) == 0)
            folders_.Identify(step, st.st_dev, st.st_ino);
        if (made && holding_)
            madeFolders_.push_back(step);
        current = std::move(next);
    }
    cached_ = std::move(current);
    cachedNode_ = node;
    folder = cached_.get();
    return Status::kOk;
}

OutputFolder OutputFolder::Sibling() const {
    // The sibling gets its own duplicated root descriptor, a default node table and no cached
    // folder.
    OutputFolder sibling(OwnedFd(root_.ok() ? ::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0) : -1));
    sibling.holding_ = holding_;
    return sibling;
}

void OutputFolder::Adopt(OutputFolder& other) {
    // Merge gives, for each of other's node numbers, the matching node here. Held files and made
    // folders are therefore renumbered as they move.
    const std::vector<std::size_t> here = folders_.Merge(other.folders_);
    for (Held& file : other.held_) {
        file.folder = here[file.folder];
        held_.push_back(std::move(file));
    }
    for (const std::size_t made : other.madeFolders_)
        madeFolders_.push_back(here[made]);
    // Cleared so that other's PlaceHeld or DropHeld cannot act on the same files again.
    other.held_.clear();
    other.madeFolders_.clear();
}

OutputFolder::Status OutputFolder::CreateFile(int folder, const std::string& name,
                                              std::uint64_t order) {
    // A file in the way is replaced when the new one is complete (renamed
    // over it, whatever its permissions: a game's read-only file that a
    // patch changes must not stop every later update); a folder stays.
    struct stat existing {};
    // Only a folder in the way fails the entry at once. A file or link there is left for the
    // rename to replace.
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode))
        return Status::kFailed;
    // Retries only while the generated name already exists. After 100 collisions, or on any other
    // error, the entry fails.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName_ = std::string(kPartialPrefix) + std::to_string(::getpid()) + "-" +
                    std::to_string(tempCounter.fetch_add(1));
        int fd = ::openat(folder, tempName_.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file_ = OwnedFd(fd);
            fileFolder_ = folder;
            fileName_ = name;
            fileOrder_ = order;
            // The node is taken as the root or the cached one, so folder must be root_ or the
            // folder most recently handed out by OpenFolder.
            fileNode_ = folder == root_.get() ? 0 : cachedNode_;
            return Status::kOk;
        }
        if (errno != EEXIST)
            break;
    }
    return Status::kFailed;
}

bool OutputFolder::CommitFile(unsigned mode, bool& closeFailed) {
    ::fchmod(file_.get(), static_cast<mode_t>(mode));
    closeFailed = !file_.Close();
    // While holding, the file keeps its partial name and is queued with its node and order. A
    // failed close, holding or not, removes the partial file.
    if (!closeFailed && holding_) {
        held_.push_back({fileNode_, tempName_, fileName_, fileOrder_});
        return true;
    }
    if (!closeFailed &&
        ::renameat(fileFolder_, tempName_.c_str(), fileFolder_, fileName_.c_str()) == 0)
        return true;
    ::unlinkat(fileFolder_, tempName_.c_str(), 0);
    return false;
}

void OutputFolder::AbandonFile() {
    if (!file_.ok())
        return;
    file_.Close();
    ::unlinkat(fileFolder_, tempName_.c_str(), 0);
}

bool OutputFolder::ForEachHeld(bool (*act)(int folder, const Held& file)) {
    bool ok = true;
    for (const Held& file : held_) {
        int folder = -1;
        // act runs before ok is folded in, so one failure does not skip the remaining files. make
        // is false, so a folder removed meanwhile fails its file rather than being remade.
        ok = Enter(file.folder, false, folder) == Status::kOk && act(folder, file) && ok;
    }
    held_.clear();
    return ok;
}

bool OutputFolder::CanPlaceHeld() {
    for (const Held& file : held_) {
        int folder = -1;
        struct stat st {};
        if (Enter(file.folder, false, folder) != Status::kOk ||
            (::fstatat(folder, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISDIR(st.st_mode)))
            return false;
    }
    return true;
}

bool OutputFolder::PlaceHeld() {
    // A later entry of the same name is renamed last and so is the one left. stable_sort keeps
    // files of equal order in commit order.
    std::stable_sort(held_.begin(), held_.end(),
                     [](const Held& a, const Held& b) { return a.order < b.order; });
    return ForEachHeld([](int folder, const Held& file) {
        if (::renameat(folder, file.partialName.c_str(), folder, file.name.c_str()) == 0)
            return true;
        const int error = errno;
        ::unlinkat(folder, file.partialName.c_str(), 0);
        errno = error;  // the report names why the file is not in place
        return false;
    });
}

void OutputFolder::DropHeld() {
    ForEachHeld([](int folder, const Held& file) {
        return ::unlinkat(folder, file.partialName.c_str(), 0) == 0;
    });
    // The folders made for the package go too, each after the folders below
    // it (one that holds something else stays).
    for (const std::size_t made : folders_.Deepest(madeFolders_)) {
        int parent = -1;
        if (Enter(folders_.parent(made), false, parent) == Status::kOk)
            ::unlinkat(parent, folders_.name(made).c_str(), AT_REMOVEDIR);
    }
    madeFolders_.clear();
    // A removed folder may be the cached one, so the cache is dropped.
    cached_ = OwnedFd();
    cachedNode_ = 0;
}

std::uint64_t FreeBytes(int folder) {
    struct statvfs fs {};
    if (folder < 0 || ::fstatvfs(folder, &fs) != 0)
        return UINT64_MAX;
    // Blocks free to the unprivileged times the fragment size: 1,000 blocks of 4096 bytes give
    // 4,096,000.
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace varkoth
