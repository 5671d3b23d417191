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

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/block_queue.h"
#include "platform/digest.h"

namespace varkoth {

class DigestSink {
  public:
    // The most bytes waiting to be hashed.
    static constexpr std::size_t kQueuedBytes = 4u << 20;

    explicit DigestSink(std::initializer_list<DigestKind> kinds);

    // One more kind, before the download starts.
    void Add(DigestKind kind);

    void Reset();
    void Update(std::string_view bytes);
    // The digest of kind over the bytes so far; empty when the sink has none
    // of that kind (or libcrypto failed). Ends that digest until the next Reset.
    std::string HexDigest(DigestKind kind);

  private:
    std::vector<Digest> digests_;  // the worker's while bytes wait, else the caller's
    BlockQueue queue_;             // last, so its worker ends before the digests go
};

}  // namespace varkoth
