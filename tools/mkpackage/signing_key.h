// The operator's Ed25519 signing key for package lists, through OpenSSL 3's
// EVP interface. Files hold one line of standard base64: signing.key the raw
// 32-byte private seed (mode 0600), signing.pub the raw 32-byte public key,
// the text the launcher's VARKOTH_MANIFEST_KEY takes. Any Ed25519 tool can
// sign with the same seed (OpenSSL 3: pkeyutl -sign -rawin).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varkoth::mkpackage {

inline constexpr char kSigningKeyFile[] = "signing.key";
inline constexpr char kPublicKeyFile[] = "signing.pub";

struct KeyPair {
    std::string seed;       // 32 raw bytes
    std::string publicKey;  // 32 raw bytes
};

// A fresh key pair from the system's random source; nothing if libcrypto fails.
std::optional<KeyPair> NewKeyPair();
// The public key that belongs to a 32-byte seed.
std::optional<std::string> PublicKeyOf(std::string_view seed);
// The 64-byte Ed25519 signature of message by the seed's key.
std::optional<std::string> Sign(std::string_view seed, std::string_view message);

// Writes folder/signing.key (0600) and folder/signing.pub. Never replaces a
// key: false, with the reason, when either file exists or cannot be written.
bool WriteKeyFiles(const std::string& folder, const KeyPair& keys, std::string* error);
// The seed of a signing.key file; nothing, with the reason, when the file
// cannot be read or does not hold the base64 of 32 bytes.
std::optional<std::string> ReadSigningKey(const std::string& path, std::string* error);

}  // namespace varkoth::mkpackage
