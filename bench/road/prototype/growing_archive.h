// libarchive over a package file that is still being downloaded: read, seek
// and skip callbacks over the file descriptor, where a read waits in
// ArrivedRanges until the bytes it returns are on disk. The archive's size is
// known from the start (the first answer names it), so seeking to the end
// header works before the body has arrived. A read past what the download
// delivered, once it has ended, returns a short read and libarchive reports a
// truncated archive.
#pragma once

#include <archive.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive/package_arrival.h"

namespace varkoth::prototype {

class GrowingArchive {
  public:
    GrowingArchive(int fd, std::uint64_t size, ArrivedRanges& arrived)
        : fd_(fd), size_(size), arrived_(arrived), buffer_(kBlock) {}

    // Opens reader over the file (the 7z format must be enabled on it).
    int Open(archive* reader) {
        archive_read_set_callback_data(reader, this);
        archive_read_set_read_callback(reader, &Read);
        archive_read_set_seek_callback(reader, &Seek);
        archive_read_set_skip_callback(reader, &Skip);
        return archive_read_open1(reader);
    }

    std::uint64_t waits = 0;  // reads that found their bytes not yet there

  private:
    static constexpr std::size_t kBlock = 1 << 20;
    // A read waits for this much (or the rest of the file), so a decoder
    // that catches up with the download takes sizeable pieces.
    static constexpr std::uint64_t kMinRead = 256 << 10;

    static la_ssize_t Read(archive*, void* self, const void** block) {
        auto& g = *static_cast<GrowingArchive*>(self);
        *block = g.buffer_.data();
        if (g.pos_ >= g.size_)
            return 0;
        const std::uint64_t want = std::min<std::uint64_t>(kMinRead, g.size_ - g.pos_);
        std::uint64_t there = g.arrived_.Wait(g.pos_, 1);
        if (there < want) {
            ++g.waits;
            there = g.arrived_.Wait(g.pos_, want);
        }
        if (there == 0)
            return 0;
        const ssize_t n = ::pread(g.fd_, g.buffer_.data(), std::min<std::uint64_t>(there, kBlock),
                                  static_cast<off_t>(g.pos_));
        if (n < 0)
            return ARCHIVE_FATAL;
        g.pos_ += static_cast<std::uint64_t>(n);
        return n;
    }

    static la_int64_t Seek(archive*, void* self, la_int64_t offset, int whence) {
        auto& g = *static_cast<GrowingArchive*>(self);
        const la_int64_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? static_cast<la_int64_t>(g.pos_)
                                                     : static_cast<la_int64_t>(g.size_);
        if (base + offset < 0)
            return ARCHIVE_FATAL;
        g.pos_ = static_cast<std::uint64_t>(base + offset);
        return static_cast<la_int64_t>(g.pos_);
    }

    static la_int64_t Skip(archive*, void* self, la_int64_t request) {
        auto& g = *static_cast<GrowingArchive*>(self);
        const std::uint64_t step = std::min<std::uint64_t>(static_cast<std::uint64_t>(request),
                                                           g.size_ - std::min(g.pos_, g.size_));
        g.pos_ += step;
        return static_cast<la_int64_t>(step);
    }

    int fd_;
    std::uint64_t size_;
    ArrivedRanges& arrived_;
    std::vector<char> buffer_;
    std::uint64_t pos_ = 0;
};

}  // namespace varkoth::prototype
