/*
 * Write and sync helpers over POSIX descriptors that retry calls a signal interrupted.
 * WriteBackAhead runs a thread that flushes the file system holding a path after each pause, until
 * the object is destroyed.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varkoth {

namespace {

// Runs a sync call again while it is interrupted.
template <typename Call>
bool Synced(Call call) {
    int rc = 0;
    do
        rc = call();
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Runs call on a descriptor of path opened for reading (a folder or a file).
template <typename Call>
bool SyncAt(const std::string& path, int flags, Call call) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    // The descriptor is closed whether or not the call succeeded.
    const bool ok = Synced([&] { return call(fd); });
    ::close(fd);
    return ok;
}

}  // namespace

bool WriteAll(int fd, std::string_view data, off_t offset, std::size_t maxPiece) {
    while (!data.empty()) {
        // maxPiece caps each call, and a short write just advances through data. A negative offset
        // writes at the file position; otherwise pwrite is used and the offset moves along.
        std::size_t piece = std::min(data.size(), maxPiece);
        ssize_t n =
            offset < 0 ? ::write(fd, data.data(), piece) : ::pwrite(fd, data.data(), piece, offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 would repeat forever, so it counts as failure.
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
        if (offset >= 0)
            offset += n;
    }
    return true;
}

bool SyncFileSystem(const std::string& path) {
    // syncfs flushes the whole file system that holds path, not only that file.
    return SyncAt(path, 0, [](int fd) { return ::syncfs(fd); });
}

bool SyncFolder(const std::string& folder) {
    return SyncAt(folder, O_DIRECTORY, [](int fd) { return ::fsync(fd); });
}

bool SyncFileData(int fd) {
    return Synced([fd] { return ::fdatasync(fd); });
}

WriteBackAhead::WriteBackAhead(const std::string& path, std::chrono::milliseconds pause)
    : thread_([this, path, pause] {
          std::unique_lock lock(mutex_);
          // wait_for returns true only once stop_ is set, which ends the loop. A timeout with
          // stop_ still false syncs, with the lock released so the destructor can set stop_
          // meanwhile.
          while (!wake_.wait_for(lock, pause, [this] { return stop_; })) {
              lock.unlock();
              SyncFileSystem(path);
              lock.lock();
          }
      }) {}

WriteBackAhead::~WriteBackAhead() {
    {
        std::lock_guard lock(mutex_);
        // Setting stop_ under the mutex means the thread's predicate cannot miss it between its
        // check and its wait. join then waits for any sync in progress to finish.
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

}  // namespace varkoth
