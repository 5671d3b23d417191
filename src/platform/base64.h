// Standard base64 (RFC 4648, section 4: '+', '/', '=' padding, no line
// breaks) through OpenSSL's libcrypto. Decoding accepts only the canonical
// text of some bytes, so two different texts never stand for one key or one
// signature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varkoth {

std::string EncodeBase64(std::string_view bytes);

// The bytes text encodes; nothing when text is empty, holds a character
// outside the alphabet (blanks and line ends included), is wrongly padded or
// is not the canonical encoding of its bytes.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace varkoth
