/*
 * Push copies each block into a recycled buffer (or a fresh one) under the mutex and wakes the
 * worker. Work takes blocks from the front and runs the consumer with the mutex released, then
 * subtracts the bytes, keeps the buffer and wakes Push and Drain through room_. waitingBytes_
 * drops only after the consumer returns.
 */
#include "core/block_queue.h"

#include <utility>

namespace varkoth {

namespace {

// Smaller buffers are not worth keeping: they come cheaply from the heap.
constexpr std::size_t kSmallest = 4096;

}  // namespace

BlockQueue::BlockQueue(std::size_t budget, Consumer consumer)
    : budget_(budget), consumer_(std::move(consumer)) {
    worker_ = std::thread([this] { Work(); });
}

BlockQueue::~BlockQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    worker_.join();
}

void BlockQueue::Push(std::int64_t tag, std::string_view bytes) {
    if (bytes.empty())
        return;
    std::unique_lock lock(mutex_);
    // The zero case lets a block larger than the whole budget through: with budget 100, a 150-byte
    // block waits only until waitingBytes_ is 0.
    room_.wait(lock, [&] { return waitingBytes_ == 0 || waitingBytes_ + bytes.size() <= budget_; });
    std::string buffer;
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
        spareBytes_ -= buffer.capacity();
    }
    buffer.assign(bytes);
    waiting_.push_back({tag, std::move(buffer)});
    waitingBytes_ += bytes.size();
    lock.unlock();
    work_.notify_one();
}

void BlockQueue::Drain() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waitingBytes_ == 0; });
}

void BlockQueue::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        // Stopping alone does not end the loop: the worker returns only once every waiting block
        // has been consumed.
        if (waiting_.empty())
            return;
        Block block = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        consumer_(block.tag, block.bytes);
        lock.lock();
        waitingBytes_ -= block.bytes.size();
        const std::size_t capacity = block.bytes.capacity();
        if (capacity >= kSmallest && spareBytes_ + capacity <= budget_) {
            spareBytes_ += capacity;
            spare_.push_back(std::move(block.bytes));
        }
        room_.notify_all();
    }
}

}  // namespace varkoth
