// The unpacker's only way into the package: libarchive reads it through this
// layer, by position (a 7z package is read from both ends: its header sits
// at the end), from a descriptor its owner opened.
//
// Today the package is complete when the reader starts. A reader of a package
// that is still arriving would make Read and Seek wait here until the
// announced extent covers the position asked for; nothing above this layer
// needs to know. One reader per archive, on one thread.
#pragma once

#include <archive.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace varkoth {

class PackageReader {
  public:
    // fd stays the caller's and must outlive the reader.
    explicit PackageReader(int fd);
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // Hands this package to reader as its source and opens it (libarchive's
    // status: ARCHIVE_OK or a failure the reader describes).
    int Open(archive* reader);

  private:
    static la_ssize_t Read(archive* reader, void* self, const void** block);
    static la_int64_t Seek(archive* reader, void* self, la_int64_t offset, int whence);
    static la_int64_t Skip(archive* reader, void* self, la_int64_t request);

    int fd_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    std::size_t blockSize_ = 0;
    std::unique_ptr<char[]> block_;
};

}  // namespace varkoth
