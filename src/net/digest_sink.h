// Digests of a download, computed from the bytes as they are written to the
// file, so a package is never read back to check it. A sink holds one digest
// of each kind it was given; the download starts them over whenever it
// (re)creates its file, so after a download the sink describes exactly the
// bytes that download wrote.
//
// The hashing runs on a thread of the sink's own, so the download's thread
// only copies the bytes into a bounded queue (at most kQueuedBytes waiting;
// Update blocks beyond that) and goes back to the network. Reset and
// HexDigest wait until every byte handed over is hashed. Used by one
// download at a time, from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/digest.h"

namespace varkoth {

class DigestSink {
  public:
    // The most bytes waiting to be hashed.
    static constexpr std::size_t kQueuedBytes = 4u << 20;

    explicit DigestSink(std::initializer_list<DigestKind> kinds);
    ~DigestSink();
    DigestSink(const DigestSink&) = delete;
    DigestSink& operator=(const DigestSink&) = delete;

    // One more kind, before the download starts.
    void Add(DigestKind kind);

    void Reset();
    void Update(std::string_view bytes);
    // The digest of kind over the bytes so far; empty when the sink has none
    // of that kind (or libcrypto failed). Ends that digest until the next Reset.
    std::string HexDigest(DigestKind kind);

  private:
    void Work();
    // Waits until the worker has hashed everything queued; lock held.
    void Drain(std::unique_lock<std::mutex>& lock);

    std::vector<Digest> digests_;  // the worker's while it hashes, else the caller's
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;   // guarded by mutex_
    std::vector<std::string> spare_;  // emptied buffers for reuse; guarded by mutex_
    std::size_t queuedBytes_ = 0;     // guarded by mutex_
    bool hashing_ = false;            // the worker holds a buffer; guarded by mutex_
    bool stopping_ = false;           // guarded by mutex_
    std::thread worker_;              // started with the first bytes
};

}  // namespace varkoth
