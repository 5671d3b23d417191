#include "archive/write_behind.h"

#include <cerrno>

#include "platform/file_io.h"

namespace varkoth {

namespace {

// Files are written in pieces of at most this size.
constexpr std::size_t kMaxWrite = 4 * 1024 * 1024;

}  // namespace

WriteBehind::WriteBehind(std::size_t budget) : budget_(budget), writer_([this] { Work(); }) {}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    work_.notify_one();
    writer_.join();
}

void WriteBehind::Post(const std::vector<int>& fds, std::int64_t offset, std::string_view bytes) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queued_ == 0 || queued_ + bytes.size() <= budget_; });
    blocks_.push_back({fds, offset, std::string(bytes)});
    queued_ += bytes.size();
    work_.notify_one();
}

int WriteBehind::Drain() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queued_ == 0; });
    const int failure = failure_;
    failure_ = 0;
    return failure;
}

void WriteBehind::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return !blocks_.empty() || ending_; });
        if (blocks_.empty())
            return;
        Block block = std::move(blocks_.front());
        blocks_.pop_front();
        bool skip = failure_ != 0;
        lock.unlock();
        int error = 0;
        for (std::size_t i = 0; !skip && i < block.fds.size(); ++i) {
            if (!WriteAll(block.fds[i], block.bytes, static_cast<off_t>(block.offset), kMaxWrite)) {
                error = errno != 0 ? errno : EIO;
                skip = true;
            }
        }
        lock.lock();
        if (error != 0 && failure_ == 0)
            failure_ = error;
        queued_ -= block.bytes.size();
        room_.notify_all();
    }
}

}  // namespace varkoth
