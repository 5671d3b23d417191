/*
 * Keeps the empty mark file in a folder. It is created without following a link, unlinked with
 * failure ignored, and checked with lstat, so even a link counts.
 */
#include "update/folder_completion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varkoth {

bool MarkIncomplete(const std::string& folder) {
    const std::string mark = folder + kIncompleteMark;
    int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

void MarkComplete(const std::string& folder) {
    ::unlink((folder + kIncompleteMark).c_str());
}

bool IsIncomplete(const std::string& folder) {
    struct stat st {};
    return ::lstat((folder + kIncompleteMark).c_str(), &st) == 0;
}

}  // namespace varkoth
