// Handing byte blocks from one producer thread to a worker thread of the
// queue's own, so the producer (a decoder, a download) only copies the bytes
// and goes on. At most budget bytes wait (the block being consumed counts);
// Push blocks beyond that, and a block larger than the whole budget still
// goes once nothing waits. The worker hands the blocks, in the order pushed,
// to the consumer. Emptied buffers are kept for the next blocks (up to the
// budget), so a steady stream allocates nothing: fresh memory for every block
// would cost a page fault per page on both threads.
//
// What the consumer touches is the worker's from a Push until the next Drain
// has returned, and the producer's otherwise. The worker starts with the
// queue, so a queue that cannot have one fails where it is made (the
// constructor throws std::system_error), never halfway through a stream.
// Destroying the queue consumes what still waits, then ends the worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varkoth {

class BlockQueue {
  public:
    // Called on the worker thread with a block's tag (an offset, say) and bytes.
    using Consumer = std::function<void(std::int64_t tag, std::string_view bytes)>;

    BlockQueue(std::size_t budget, Consumer consumer);
    ~BlockQueue();
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // Queues a copy of bytes (nothing for none).
    void Push(std::int64_t tag, std::string_view bytes);
    // Waits until every pushed block has been consumed.
    void Drain();

  private:
    struct Block {
        std::int64_t tag;
        std::string bytes;
    };
    void Work();

    const std::size_t budget_;
    const Consumer consumer_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<Block> waiting_;       // guarded by mutex_
    std::vector<std::string> spare_;  // guarded by mutex_
    std::size_t waitingBytes_ = 0;    // pushed, not yet consumed; guarded by mutex_
    std::size_t spareBytes_ = 0;      // capacity kept in spare_; guarded by mutex_
    bool stopping_ = false;           // guarded by mutex_
    std::thread worker_;
};

}  // namespace varkoth
