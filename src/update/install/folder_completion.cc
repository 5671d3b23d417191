#include "update/install/folder_completion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

namespace varkoth {

namespace {

// Makes the mark file, or opens the one there (never through a link); made
// is set when it was not there before.
bool MakeMark(const std::string& mark, bool& made) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(mark.c_str(), kFlags | O_EXCL, 0644);
    made = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::open(mark.c_str(), kFlags, 0644);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

}  // namespace

bool MarkIncomplete(const std::string& folder) {
    const std::string mark = folder + kIncompleteMark;
    bool made = false;
    if (!MakeMark(mark, made))
        return false;
    if (SyncFolder(folder))
        return true;
    if (made)
        ::unlink(mark.c_str());
    return false;
}

bool MarkComplete(const std::string& folder) {
    const std::string mark = folder + kIncompleteMark;
    if (!IsIncomplete(folder))
        return true;
    if (!SyncFileSystem(folder) || ::unlink(mark.c_str()) != 0)
        return false;
    if (SyncFolder(folder))
        return true;
    // The removal may not be on the disk: the folder is not vouched for.
    bool made = false;
    MakeMark(mark, made);
    return false;
}

bool IsIncomplete(const std::string& folder) {
    struct stat st {};
    return ::lstat((folder + kIncompleteMark).c_str(), &st) == 0;
}

}  // namespace varkoth
