// MD5 (RFC 1321) through OpenSSL's libcrypto, written as 32 lower-case
// hexadecimal digits. One object hashes one stream; not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace varkoth {

class Md5 {
  public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(std::string_view bytes);
    // The digest of everything fed so far; empty if libcrypto failed.
    std::string HexDigest();

  private:
    evp_md_ctx_st* ctx_;
    bool ok_;
};

// The digest of one text.
std::string Md5Hex(std::string_view bytes);

}  // namespace varkoth
