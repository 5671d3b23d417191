// Writing whole buffers to a file descriptor, and making what was written
// durable. Short writes and interrupted calls are retried until every byte is
// written or a write fails; a sync that is interrupted is asked again, and one
// that fails is reported, never ignored, since what it vouched for may not be
// on the disk.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace varkoth {

// Writes all of data at the file position, or at offset when it is not
// negative, in pieces of at most maxPiece bytes. False on the first failing
// write (the bytes before it stay written).
bool WriteAll(int fd, std::string_view data, off_t offset = -1, std::size_t maxPiece = SIZE_MAX);

// Puts on the disk every file written on the file system that holds path, in
// one call (syncfs): far cheaper than syncing thousands of files one by one.
// False when path cannot be opened or the disk reports a failed write.
bool SyncFileSystem(const std::string& path);

// Puts the names of folder (files made, renamed or removed in it) on the disk
// (fsync of the folder).
bool SyncFolder(const std::string& folder);

// Puts the data of an open file on the disk (fdatasync).
bool SyncFileData(int fd);

// Keeps the disk writing while a long write goes on elsewhere (the unpacker):
// a thread syncs the file system of path again and again, a pause between,
// until the object is gone, so the sync that vouches for the data at the end
// finds little left to write. It promises nothing: its failures are left to
// that sync to report.
// Below this many bytes a write is left to the final sync alone.
inline constexpr std::uint64_t kWriteBackAheadBytes = 32 << 20;

class WriteBackAhead {
  public:
    explicit WriteBackAhead(const std::string& path,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(100));
    ~WriteBackAhead();
    WriteBackAhead(const WriteBackAhead&) = delete;
    WriteBackAhead& operator=(const WriteBackAhead&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace varkoth
