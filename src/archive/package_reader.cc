/*
 * Implements libarchive's read, seek and skip callbacks over a caller's descriptor by pread at a
 * tracked position, so the descriptor's own offset is never moved. Open installs the callbacks
 * with this object as their data. Read then fills one owned block per call, while Seek and Skip
 * only move position_. When an ArrivedRanges is given, Read and ReadAt first wait for the bytes,
 * and a download that ended short shows up as a short or empty read.
 */
#include "archive/package_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varkoth {

namespace {

// How much of the package is read at a time (less for a smaller package).
constexpr std::int64_t kReadBlock = 1024 * 1024;
// The block is the package size clamped to 4096..1048576 bytes: a 10000-byte package gets a
// 10000-byte block, a large one 1 MiB.
constexpr std::int64_t kSmallestBlock = 4096;
// A read of a package still arriving waits for this much (or the rest), so a
// decoder that has caught up with the download takes sizeable pieces.
constexpr std::uint64_t kArrivingRead = 256 * 1024;

}  // namespace

PackageReader::PackageReader(int fd) : fd_(fd) {
    struct stat st {};
    // If fstat fails, size_ stays 0: the smallest block, and Seek from the end and Skip treat the
    // package as empty.
    if (::fstat(fd_, &st) == 0)
        size_ = st.st_size;
    blockSize_ = static_cast<std::size_t>(std::clamp(size_, kSmallestBlock, kReadBlock));
    block_ = std::make_unique_for_overwrite<char[]>(blockSize_);
}

PackageReader::PackageReader(int fd, std::int64_t size, ArrivedRanges& arrived)
    : fd_(fd), arrived_(&arrived), size_(std::max<std::int64_t>(size, 0)) {
    blockSize_ = static_cast<std::size_t>(std::clamp(size_, kSmallestBlock, kReadBlock));
    block_ = std::make_unique_for_overwrite<char[]>(blockSize_);
}

int PackageReader::Open(archive* reader) {
    position_ = 0;  // a reader opened again starts at the front
    archive_read_set_callback_data(reader, this);
    archive_read_set_read_callback(reader, &PackageReader::Read);
    archive_read_set_seek_callback(reader, &PackageReader::Seek);
    archive_read_set_skip_callback(reader, &PackageReader::Skip);
    // archive_read_open1 calls the callbacks set above, so they must be installed first.
    return archive_read_open1(reader);
}

std::unique_ptr<PackageReader> PackageReader::Another() const {
    // The new reader shares fd_ and, for an arriving package, the same size and ArrivedRanges, but
    // has its own position and block.
    if (arrived_ != nullptr)
        return std::make_unique<PackageReader>(fd_, size_, *arrived_);
    return std::make_unique<PackageReader>(fd_);
}

std::optional<std::string> PackageReader::ReadAt(std::uint64_t begin, std::uint64_t end) const {
    if (begin > end || end > static_cast<std::uint64_t>(size_))
        return std::nullopt;
    // A Wait result below the range's length is treated as a download that ended short.
    if (arrived_ != nullptr && arrived_->Wait(begin, end - begin) < end - begin)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(end - begin), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(begin + done));
        // EINTR retries; a zero read before the range is full fails the whole range instead of
        // giving a partial string.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

la_ssize_t PackageReader::Read(archive* reader, void* self, const void** block) {
    auto* me = static_cast<PackageReader*>(self);
    std::size_t want = me->blockSize_;
    if (me->arrived_ != nullptr) {
        // Only bytes the download has written, never past the package's end.
        if (me->position_ >= me->size_)
            return 0;
        const auto at = static_cast<std::uint64_t>(me->position_);
        const auto rest = static_cast<std::uint64_t>(me->size_ - me->position_);
        // Wait first for one byte so any progress returns quickly, then, if less is there, for 256
        // KiB or the rest. Example: 40 KiB present with 2 MiB left waits for 256 KiB, then reads
        // at most that result capped at blockSize_.
        std::uint64_t there = me->arrived_->Wait(at, 1);
        if (there > 0 && there < std::min(rest, kArrivingRead))
            there = me->arrived_->Wait(at, std::min(rest, kArrivingRead));
        want = static_cast<std::size_t>(std::min<std::uint64_t>(there, want));
        if (want == 0)
            return 0;  // the download ended short
    }
    for (;;) {
        // pread may return fewer bytes than want; the count is returned as is, and 0 at the file's
        // end tells libarchive the data ended.
        const ssize_t n = ::pread(me->fd_, me->block_.get(), want, me->position_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            archive_set_error(reader, errno, "cannot read the package");
            return ARCHIVE_FATAL;
        }
        me->position_ += n;
        *block = me->block_.get();
        return n;
    }
}

la_int64_t PackageReader::Seek(archive*, void* self, la_int64_t offset, int whence) {
    auto* me = static_cast<PackageReader*>(self);
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = me->position_;
    else if (whence == SEEK_END)
        base = me->size_;
    else if (whence != SEEK_SET)
        return ARCHIVE_FATAL;
    // A target past the end is accepted; a later Read then yields 0. Only a negative target fails.
    const std::int64_t target = base + offset;
    if (target < 0)
        return ARCHIVE_FATAL;
    me->position_ = target;
    return target;
}

la_int64_t PackageReader::Skip(archive*, void* self, la_int64_t request) {
    auto* me = static_cast<PackageReader*>(self);
    // Skip never moves backward or past the end: a request of 5000 with 3000 bytes left moves
    // 3000, and past the end it moves 0.
    const std::int64_t step =
        std::max<std::int64_t>(0, std::min<std::int64_t>(request, me->size_ - me->position_));
    me->position_ += step;
    return step;
}

}  // namespace varkoth
