// Message digests through OpenSSL's libcrypto (EVP), written as lower-case
// hexadecimal digits: MD5 (RFC 1321) for the manifest and the fingerprint,
// SHA-256 (FIPS 180-4) for the signed package list. One object hashes one
// stream at a time; not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace varkoth {

enum class DigestKind { kMd5, kSha256 };

class Digest {
  public:
    explicit Digest(DigestKind kind);

    DigestKind kind() const { return kind_; }
    // Starts over, as if nothing had been fed.
    void Reset();
    void Update(std::string_view bytes);
    // The digest of everything fed since the start (or the last Reset); ends
    // the stream until the next Reset. Empty if libcrypto failed.
    std::string HexDigest();

  private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> ctx_;
    DigestKind kind_;
    bool ok_ = false;
};

// Lower-case hexadecimal digits of bytes, two per byte.
std::string HexText(std::string_view bytes);

}  // namespace varkoth
