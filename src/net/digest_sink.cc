#include "net/digest_sink.h"

#include <utility>

namespace varkoth {

DigestSink::DigestSink(std::initializer_list<DigestKind> kinds) {
    for (DigestKind kind : kinds)
        digests_.emplace_back(kind);
}

DigestSink::~DigestSink() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void DigestSink::Add(DigestKind kind) {
    std::unique_lock lock(mutex_);
    Drain(lock);
    digests_.emplace_back(kind);
}

void DigestSink::Reset() {
    std::unique_lock lock(mutex_);
    Drain(lock);
    for (Digest& digest : digests_)
        digest.Reset();
}

void DigestSink::Update(std::string_view bytes) {
    if (bytes.empty() || digests_.empty())
        return;
    std::unique_lock lock(mutex_);
    // A chunk larger than the whole queue still goes, once the queue is empty.
    changed_.wait(lock,
                  [&] { return queuedBytes_ == 0 || queuedBytes_ + bytes.size() <= kQueuedBytes; });
    std::string buffer;
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
    }
    buffer.assign(bytes.data(), bytes.size());
    queuedBytes_ += bytes.size();
    queue_.push_back(std::move(buffer));
    if (!worker_.joinable())
        worker_ = std::thread([this] { Work(); });
    lock.unlock();
    changed_.notify_all();
}

std::string DigestSink::HexDigest(DigestKind kind) {
    std::unique_lock lock(mutex_);
    Drain(lock);
    for (Digest& digest : digests_)
        if (digest.kind() == kind)
            return digest.HexDigest();
    return {};
}

void DigestSink::Drain(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return queue_.empty() && !hashing_; });
}

void DigestSink::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        std::string buffer = std::move(queue_.front());
        queue_.pop_front();
        hashing_ = true;
        lock.unlock();
        for (Digest& digest : digests_)
            digest.Update(buffer);
        lock.lock();
        hashing_ = false;
        queuedBytes_ -= buffer.size();
        if (spare_.size() < 2)
            spare_.push_back(std::move(buffer));
        changed_.notify_all();
    }
}

}  // namespace varkoth
