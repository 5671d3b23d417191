#include "platform/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace varkoth {

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::string FileDigest(const std::string& path, DigestKind kind) {
    // Non-blocking so that a pipe standing in a file's place cannot hang the run.
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Digest digest(kind);
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {};  // a folder or a failing disk: no digest
        }
        digest.Update({buffer.data(), static_cast<std::size_t>(n)});
    }
    return digest.HexDigest();
}

std::string FileMd5(const std::string& path) {
    return FileDigest(path, DigestKind::kMd5);
}

}  // namespace varkoth
