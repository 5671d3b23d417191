// Which byte ranges of a package file being downloaded are on disk, shared by
// the download (which adds ranges as it writes them) and the extraction
// (which waits for the ranges it must read). A range is added only after its
// bytes were written with pwrite, so a reader that was told a range is there
// reads it from the file. Thread-safe; the extraction wakes on every addition
// and when the download ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace varkoth::prototype {

class ArrivedRanges {
  public:
    // [offset, offset + length) is on disk.
    void Add(std::uint64_t offset, std::uint64_t length) {
        if (length == 0)
            return;
        {
            std::lock_guard lock(mutex_);
            std::uint64_t begin = offset, end = offset + length;
            // Merge with every range that touches [begin, end).
            auto it = ranges_.upper_bound(begin);
            if (it != ranges_.begin() && std::prev(it)->second >= begin)
                --it;
            while (it != ranges_.end() && it->first <= end) {
                begin = std::min(begin, it->first);
                end = std::max(end, it->second);
                it = ranges_.erase(it);
            }
            ranges_[begin] = end;
        }
        changed_.notify_all();
    }

    // The whole file's size, once the first answer named it.
    void SetSize(std::uint64_t size) {
        {
            std::lock_guard lock(mutex_);
            size_ = size;
        }
        changed_.notify_all();
    }
    // Waits for the size; nothing when the download ended without naming it.
    std::optional<std::uint64_t> WaitSize() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return size_.has_value() || ended_; });
        return size_;
    }

    // No more ranges will come (complete or not).
    void End() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    // Waits until length bytes from offset are on disk, or the download
    // ended; returns how many bytes from offset are there (0: none will come).
    std::uint64_t Wait(std::uint64_t offset, std::uint64_t length) {
        std::unique_lock lock(mutex_);
        for (;;) {
            const std::uint64_t there = ThereLocked(offset);
            if (there >= length || ended_)
                return std::min(there, length);
            changed_.wait(lock);
        }
    }

  private:
    std::uint64_t ThereLocked(std::uint64_t offset) const {
        auto it = ranges_.upper_bound(offset);
        if (it == ranges_.begin())
            return 0;
        --it;
        return it->second > offset ? it->second - offset : 0;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, std::uint64_t> ranges_;  // begin -> end, disjoint, not touching
    std::optional<std::uint64_t> size_;
    bool ended_ = false;
};

}  // namespace varkoth::prototype
