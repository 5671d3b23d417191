/*
 * Fans each download byte out to every digest it holds through a BlockQueue whose worker runs the
 * digests' Update; calls that touch the digests from the caller's side drain the queue first.
 */
#include "net/digest_sink.h"

namespace varkoth {

DigestSink::DigestSink(std::initializer_list<DigestKind> kinds)
    : queue_(kQueuedBytes, [this](std::int64_t, std::string_view bytes) {
          for (Digest& digest : digests_)
              digest.Update(bytes);
      }) {
    for (DigestKind kind : kinds)
        digests_.emplace_back(kind);
}

void DigestSink::Add(DigestKind kind) {
    // The worker must not be walking digests_ while it grows.
    queue_.Drain();
    digests_.emplace_back(kind);
}

void DigestSink::Reset() {
    queue_.Drain();
    for (Digest& digest : digests_)
        digest.Reset();
}

void DigestSink::Update(std::string_view bytes) {
    // With no digests, nothing is queued.
    if (!digests_.empty())
        queue_.Push(0, bytes);
}

std::string DigestSink::HexDigest(DigestKind kind) {
    queue_.Drain();
    for (Digest& digest : digests_)
        if (digest.kind() == kind)
            return digest.HexDigest();
    return {};
}

}  // namespace varkoth
