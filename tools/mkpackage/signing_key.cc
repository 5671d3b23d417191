/*
 * Generates, stores, loads and uses Ed25519 keys through OpenSSL's EVP calls, handling keys as raw
 * 32-byte strings. KeyOfSeed turns a seed into an EVP key, and RawKey pulls the raw private or
 * public bytes back out; NewKeyPair, PublicKeyOf and Sign are built on these two. WriteKeyFiles
 * stores a pair as base64 lines in two newly created files, and ReadSigningKey reads a seed back
 * from such a file. Every failure gives nullopt or false, and the file functions also write a
 * reason into error.
 */
#include "signing_key.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/base64.h"
#include "platform/ed25519.h"
#include "platform/file_io.h"

namespace varkoth::mkpackage {

namespace {

// Deleters that let unique_ptr release OpenSSL objects on every return path.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// A seed of the wrong length gives a null key before OpenSSL sees it. Callers test for null.
Key KeyOfSeed(std::string_view seed) {
    if (seed.size() != kEd25519KeyBytes)
        return nullptr;
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(seed.data()),
                                            seed.size()));
}

std::optional<std::string> RawKey(EVP_PKEY* key, bool privatePart) {
    // length goes in as the buffer size and comes back as the size written. Any result other than
    // exactly 32 bytes is rejected.
    std::string raw(kEd25519KeyBytes, '\0');
    std::size_t length = raw.size();
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    int ok = privatePart ? EVP_PKEY_get_raw_private_key(key, out, &length)
                         : EVP_PKEY_get_raw_public_key(key, out, &length);
    if (ok != 1 || length != kEd25519KeyBytes)
        return std::nullopt;
    return raw;
}

// Creates path with mode, failing when it exists (a link included).
bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode,
                  std::string* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // The umask may only have narrowed the mode; make it exact.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text);
    // close runs even after a failed write, and a failing close also counts as failure.
    ok = ::close(fd) == 0 && ok;
    // The partial file is deleted so that a later attempt can create it anew with O_EXCL.
    if (!ok) {
        *error = "cannot write " + path;
        ::unlink(path.c_str());
    }
    return ok;
}

}  // namespace

std::optional<KeyPair> NewKeyPair() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        return std::nullopt;
    std::optional<std::string> seed = RawKey(key.get(), true);
    std::optional<std::string> publicKey = RawKey(key.get(), false);
    if (!seed || !publicKey)
        return std::nullopt;
    // The seed comes first and the public key second, matching KeyPair's member order.
    return KeyPair{*seed, *publicKey};
}

std::optional<std::string> PublicKeyOf(std::string_view seed) {
    Key key = KeyOfSeed(seed);
    return key ? RawKey(key.get(), false) : std::nullopt;
}

std::optional<std::string> Sign(std::string_view seed, std::string_view message) {
    Key key = KeyOfSeed(seed);
    std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs in one shot: no digest type is given, and EVP_DigestSign takes the whole
    // message at once instead of going through update calls.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    std::string signature(kEd25519SignatureBytes, '\0');
    std::size_t length = signature.size();
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != kEd25519SignatureBytes)
        return std::nullopt;
    return signature;
}

bool WriteKeyFiles(const std::string& folder, const KeyPair& keys, std::string* error) {
    namespace fs = std::filesystem;
    const std::string secret = (fs::path(folder) / kSigningKeyFile).string();
    const std::string shared = (fs::path(folder) / kPublicKeyFile).string();
    // Both paths are checked before either file is written. symlink_status makes a dangling link
    // count as existing.
    for (const std::string& path : {secret, shared}) {
        std::error_code ec;
        if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) {
            *error = path + " exists: a key is never replaced (move it away first)";
            return false;
        }
    }
    std::error_code ec;
    // The error is ignored here. If the folder still does not exist, WriteNewFile reports it.
    fs::create_directories(folder, ec);
    if (!WriteNewFile(secret, EncodeBase64(keys.seed) + "\n", 0600, error))
        return false;
    // If the public file cannot be written, the secret file just created is removed, so a failure
    // never leaves half a pair.
    if (!WriteNewFile(shared, EncodeBase64(keys.publicKey) + "\n", 0644, error)) {
        ::unlink(secret.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> ReadSigningKey(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    std::string text(std::istreambuf_iterator<char>(in), {});
    // Only trailing newlines, carriage returns and spaces are stripped. A file written by
    // WriteKeyFiles ends in "\n", which is removed before decoding.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::optional<std::string> seed = DecodeBase64(text);
    // A valid base64 text that decodes to any length other than 32 bytes is rejected too.
    if (!seed || seed->size() != kEd25519KeyBytes) {
        *error = path + " does not hold the base64 of a 32-byte Ed25519 seed";
        return std::nullopt;
    }
    return seed;
}

}  // namespace varkoth::mkpackage
