// MD5 (RFC 1321) through OpenSSL's libcrypto, written as 32 lower-case
// hexadecimal digits. One object hashes one stream; not shared between threads.
#pragma once

#include <string>
#include <string_view>

#include "platform/digest.h"

namespace varkoth {

class Md5 : public Digest {
  public:
    Md5() : Digest(DigestKind::kMd5) {}
};

// The digest of one text.
std::string Md5Hex(std::string_view bytes);

}  // namespace varkoth
