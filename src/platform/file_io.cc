#include "platform/file_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varkoth {

bool WriteAll(int fd, std::string_view data, off_t offset, std::size_t maxPiece) {
    while (!data.empty()) {
        std::size_t piece = std::min(data.size(), maxPiece);
        ssize_t n =
            offset < 0 ? ::write(fd, data.data(), piece) : ::pwrite(fd, data.data(), piece, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
        if (offset >= 0)
            offset += n;
    }
    return true;
}

}  // namespace varkoth
