// Writing behind the decoder: decoded blocks are handed to a writer thread
// that puts them into every destination file, so the decoder (one core) never
// waits for the file system (the other). The bytes waiting are bounded; a
// decoder that gets that far ahead waits. Files are closed by the writer once
// their last block is out. Post and Close from any thread (each file's blocks
// from one); Finish once, after the last Post.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varkoth::prototype {

class WriteBehind {
  public:
    explicit WriteBehind(std::size_t budget) : budget_(budget), writer_([this] { Work(); }) {}
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() { Finish(); }

    // Bytes for offset of every file in fds.
    void Post(const std::vector<int>& fds, std::int64_t offset, const char* data,
              std::size_t size) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queued_ + size <= budget_ || queued_ == 0; });
        tasks_.push_back({fds, offset, std::string(data, size), false, 0});
        queued_ += size;
        work_.notify_one();
    }

    // Sets mode on every file in fds and closes them, after their blocks.
    void Close(const std::vector<int>& fds, mode_t mode) {
        std::lock_guard lock(mutex_);
        tasks_.push_back({fds, 0, {}, true, mode});
        work_.notify_one();
    }

    // Waits until everything posted is out; false when a write or close failed.
    bool Finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
            work_.notify_one();
        }
        if (writer_.joinable())
            writer_.join();
        return ok_;
    }

  private:
    struct Task {
        std::vector<int> fds;
        std::int64_t offset;
        std::string data;
        bool close;
        mode_t mode;
    };

    void Work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return !tasks_.empty() || done_; });
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            for (int fd : task.fds) {
                if (task.close) {
                    ::fchmod(fd, task.mode);
                    ok_ = ::close(fd) == 0 && ok_;
                    continue;
                }
                for (std::size_t done = 0; ok_ && done < task.data.size();) {
                    const ssize_t w =
                        ::pwrite(fd, task.data.data() + done, task.data.size() - done,
                                 static_cast<off_t>(task.offset + static_cast<std::int64_t>(done)));
                    ok_ = w > 0;
                    done += w > 0 ? static_cast<std::size_t>(w) : 0;
                }
            }
            std::lock_guard lock(mutex_);
            queued_ -= task.data.size();
            room_.notify_one();
        }
    }

    std::size_t budget_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<Task> tasks_;
    std::size_t queued_ = 0;
    bool done_ = false;
    bool ok_ = true;  // writer thread only until Finish
    std::thread writer_;
};

}  // namespace varkoth::prototype
