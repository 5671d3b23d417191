// Writing behind the decoder: decoded blocks are handed to a writer thread
// that puts them into the entry's files, so decoding (one core) does not wait
// for the file system (the other). At most budget bytes wait; a decoder that
// gets that far ahead waits for the writer. One producer thread; the
// descriptors stay the caller's and must stay open until Drain has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/block_queue.h"

namespace varkoth {

class WriteBehind {
  public:
    explicit WriteBehind(std::size_t budget);

    // Queues bytes for offset of every file in fds (a copy is kept).
    void Post(const std::vector<int>& fds, std::int64_t offset, std::string_view bytes);
    // Waits until everything queued is written. 0 when all of it was, else
    // the errno of the first write that failed since the last Drain (the
    // writes after it are skipped).
    int Drain();

  private:
    void Write(std::int64_t offset, std::string_view bytes);

    std::vector<int> fds_;  // of the blocks waiting; changed only when none waits
    int failure_ = 0;       // the writer's until Drain
    BlockQueue queue_;      // last, so its writer ends before the fields it uses
};

}  // namespace varkoth
