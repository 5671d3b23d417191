// Digests of a download, computed from the bytes as they are written to the
// file, so a package is never read back to check it. A sink holds one digest
// of each kind it was given; the download starts them over whenever it
// (re)creates its file, so after a download the sink describes exactly the
// bytes that download wrote. Used by one download at a time, on its thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/digest.h"

namespace varkoth {

class DigestSink {
  public:
    explicit DigestSink(std::initializer_list<DigestKind> kinds) {
        for (DigestKind kind : kinds)
            digests_.emplace_back(kind);
    }

    // One more kind, before the download starts.
    void Add(DigestKind kind) { digests_.emplace_back(kind); }

    void Reset() {
        for (Digest& digest : digests_)
            digest.Reset();
    }
    void Update(std::string_view bytes) {
        for (Digest& digest : digests_)
            digest.Update(bytes);
    }
    // The digest of kind over the bytes so far; empty when the sink has none
    // of that kind (or libcrypto failed). Ends that digest until the next Reset.
    std::string HexDigest(DigestKind kind) {
        for (Digest& digest : digests_)
            if (digest.kind() == kind)
                return digest.HexDigest();
        return {};
    }

  private:
    std::vector<Digest> digests_;
};

}  // namespace varkoth
