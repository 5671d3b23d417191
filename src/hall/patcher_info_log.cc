/*
 * Appends one line per call. O_APPEND puts each write at the end even with other writers, and
 * O_CLOEXEC keeps the descriptor out of programs started with exec.
 */
#include "hall/patcher_info_log.h"

#include <fcntl.h>
#include <unistd.h>

namespace varkoth {

void AppendPatcherInfo(const std::string& path, std::string_view entry) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string line = std::string(entry) + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace varkoth
