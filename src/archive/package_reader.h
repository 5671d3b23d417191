// The unpacker's only way into the package: libarchive reads it through this
// layer, by position (a 7z package is read from both ends: its header sits
// at the end), from a descriptor its owner opened.
//
// A package that is still arriving (package_arrival.h) has its whole size
// given; a read then waits until the bytes it returns are on disk, so the
// archive is read in whatever order it needs while the download goes on, and
// nothing above this layer needs to know. A download that ends short leaves
// the reads short: libarchive reports the package cut off. One reader per
// archive, on one thread; Another gives a reader of its own to each further
// thread.
#pragma once

#include <archive.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/package_arrival.h"

namespace varkoth {

class PackageReader {
  public:
    // fd stays the caller's and must outlive the reader.
    explicit PackageReader(int fd);
    // A package of size bytes that is still arriving; arrived must outlive
    // the reader.
    PackageReader(int fd, std::int64_t size, ArrivedRanges& arrived);
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // Hands this package to reader as its source and opens it (libarchive's
    // status: ARCHIVE_OK or a failure the reader describes). A package may be
    // opened again once the previous reader is done with it.
    int Open(archive* reader);

    // A fresh reader of the same package, for another thread.
    std::unique_ptr<PackageReader> Another() const;
    // The package's size in bytes.
    std::int64_t size() const { return size_; }
    // The bytes [begin, end), once they are on disk; nothing when the range
    // lies past the package's end, the download ended short or a read failed.
    std::optional<std::string> ReadAt(std::uint64_t begin, std::uint64_t end) const;

  private:
    static la_ssize_t Read(archive* reader, void* self, const void** block);
    static la_int64_t Seek(archive* reader, void* self, la_int64_t offset, int whence);
    static la_int64_t Skip(archive* reader, void* self, la_int64_t request);

    int fd_;
    ArrivedRanges* arrived_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    std::size_t blockSize_ = 0;
    std::unique_ptr<char[]> block_;
};

}  // namespace varkoth
