// The whole package's size, known once the first answer names it; the
// unpacking waits for it before it opens the growing file. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace varkoth::prototype {

class PackageSize {
  public:
    void Set(std::uint64_t size) {
        {
            std::lock_guard lock(mutex_);
            if (!settled_)
                size_ = size;
            settled_ = true;
        }
        changed_.notify_all();
    }
    // The download ended without naming a size.
    void Unknown() {
        {
            std::lock_guard lock(mutex_);
            settled_ = true;
        }
        changed_.notify_all();
    }
    std::optional<std::uint64_t> Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return settled_; });
        return size_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::uint64_t> size_;
    bool settled_ = false;
};

}  // namespace varkoth::prototype
