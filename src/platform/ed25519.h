// Ed25519 signature checks (RFC 8032) through OpenSSL 3's EVP interface.
// Keys and signatures are raw bytes: a 32-byte public key, a 64-byte
// signature over the message's exact bytes. Safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace varkoth {

inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// True only when signature is publicKey's signature of message; false for
// keys or signatures of the wrong size and when libcrypto fails.
bool VerifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

}  // namespace varkoth
