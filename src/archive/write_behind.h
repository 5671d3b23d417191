// Writing behind the decoder: decoded blocks are handed to a writer thread
// that puts them into the entry's files, so decoding (one core) does not wait
// for the file system (the other). At most budget bytes wait; a decoder that
// gets that far ahead waits for the writer. One producer thread; the
// descriptors stay the caller's and must stay open until Drain has returned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varkoth {

class WriteBehind {
  public:
    explicit WriteBehind(std::size_t budget);
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind();

    // Queues bytes for offset of every file in fds (a copy is kept).
    void Post(const std::vector<int>& fds, std::int64_t offset, std::string_view bytes);
    // Waits until everything queued is written. 0 when all of it was, else
    // the errno of the first write that failed since the last Drain (the
    // writes after it are skipped).
    int Drain();

  private:
    struct Block {
        std::vector<int> fds;
        std::int64_t offset;
        std::string bytes;
    };
    void Work();

    const std::size_t budget_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<Block> blocks_;
    std::size_t queued_ = 0;  // bytes posted and not yet written
    int failure_ = 0;
    bool ending_ = false;
    std::thread writer_;
};

}  // namespace varkoth
