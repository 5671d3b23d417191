/*
 * Puts a BlockQueue between one producer and the files: its writer callback writes each block at
 * its offset into every descriptor of the current set. Post drains before switching sets, so each
 * block reaches the files it was posted for.
 */
#include "archive/write_behind.h"

#include <cerrno>

#include "platform/file_io.h"

namespace varkoth {

namespace {

// Files are written in pieces of at most this size.
constexpr std::size_t kMaxWrite = 4 * 1024 * 1024;

}  // namespace

WriteBehind::WriteBehind(std::size_t budget)
    : queue_(budget,
             [this](std::int64_t offset, std::string_view bytes) { Write(offset, bytes); }) {}

void WriteBehind::Post(const std::vector<int>& fds, std::int64_t offset, std::string_view bytes) {
    if (fds != fds_) {
        queue_.Drain();
        fds_ = fds;
    }
    queue_.Push(offset, bytes);
}

int WriteBehind::Drain() {
    queue_.Drain();
    const int failure = failure_;
    failure_ = 0;
    return failure;
}

void WriteBehind::Write(std::int64_t offset, std::string_view bytes) {
    // The first failure stops writes to further files and later blocks; errno 0 becomes EIO.
    for (std::size_t i = 0; failure_ == 0 && i < fds_.size(); ++i)
        if (!WriteAll(fds_[i], bytes, static_cast<off_t>(offset), kMaxWrite))
            failure_ = errno != 0 ? errno : EIO;
}

}  // namespace varkoth
