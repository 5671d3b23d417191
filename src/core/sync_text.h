// A text shared between the UI thread and the worker threads. Every read
// returns a complete copy and every write replaces the whole text under one
// lock, so no thread ever sees a text half-written. Copy semantics, as the
// context's texts always had.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace varkoth {

class SyncText {
  public:
    SyncText() = default;
    SyncText(std::string value) : value_(std::move(value)) {}  // NOLINT: reads like a string
    SyncText(const SyncText& other) : value_(other.get()) {}
    SyncText& operator=(const SyncText& other) { return *this = other.get(); }
    SyncText& operator=(std::string value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        return *this;
    }

    std::string get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    operator std::string() const { return get(); }  // NOLINT: reads like a string
    void append(std::string_view tail) {
        std::lock_guard lock(mutex_);
        value_.append(tail);
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return value_.empty();
    }
    bool operator==(std::string_view other) const {
        std::lock_guard lock(mutex_);
        return value_ == other;
    }

  private:
    mutable std::mutex mutex_;
    std::string value_;  // guarded by mutex_
};

}  // namespace varkoth
