/*
 * Builds the stamped line outside the lock, then under mutex_ makes the folder, extends the trail,
 * fixes the path on first use and opens the file once per line.
 */
#include "core/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace varkoth {

void Journal::WriteJournal(std::string_view message, int mode) {
    std::string dir = ctx_.installDir;
    std::string line = FormatTimeOfDay(clock_.Local()) + "-" + std::string(message);

    std::lock_guard lock(mutex_);
    struct stat st {};
    // Only the last folder level is made; if a parent is missing, mkdir fails, the open below
    // fails too and the line reaches the trail alone.
    if (!dir.empty() && ::stat(dir.c_str(), &st) != 0)
        ::mkdir(dir.c_str(), 0755);
    if (mode != 2)
        ctx_.journalTrail.append(line + "|");
    if (path_.empty())
        path_ = dir + ctx_.gameCode + "_log.txt";

    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == 1 ? O_TRUNC : O_APPEND);
    int fd = ::open(path_.c_str(), flags, 0644);
    if (fd < 0)
        return;
    // A failed write loses the line; the journal never disturbs its caller.
    WriteAll(fd, line + "\n");
    ::close(fd);
}

std::string Journal::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

}  // namespace varkoth
