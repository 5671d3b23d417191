/*
 * Appends time-stamped lines to the file named installDir plus gameCode plus "_log.txt". Except in
 * mode 2, each line is also added to the trail that the close report sends. The path is fixed on
 * the first write, and each call opens, writes and closes the file under the mutex.
 */
#include "shell/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varkoth {

namespace {

// Writes all of data or gives up quietly: the journal never disturbs its caller.
void WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // A signal retries the write. Zero or an error gives up, which can leave the line cut
        // short.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void Journal::WriteJournal(std::string_view message, int mode) {
    std::string dir = ctx_.installDir;
    std::string line = FormatTimeOfDay(clock_.Local()) + "-" + std::string(message);

    std::lock_guard lock(mutex_);
    struct stat st {};
    // Creates only a missing last folder level, because mkdir is not recursive.
    if (!dir.empty() && ::stat(dir.c_str(), &st) != 0)
        ::mkdir(dir.c_str(), 0755);
    // Mode 2 writes the file but not the trail.
    if (mode != 2)
        ctx_.journalTrail.append(line + "|");
    if (path_.empty())
        path_ = dir + ctx_.gameCode + "_log.txt";

    // Mode 1 truncates the file and starts a new journal; other modes append.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == 1 ? O_TRUNC : O_APPEND);
    int fd = ::open(path_.c_str(), flags, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, line + "\n");
    ::close(fd);
}

std::string Journal::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

}  // namespace varkoth
