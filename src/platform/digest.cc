/*
 * Drives an EVP digest context through init, updates and final, with ok_ recording whether every
 * step so far succeeded. After any failed step, each later Update does nothing and HexDigest
 * returns empty.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

namespace varkoth {

namespace {

const EVP_MD* Algorithm(DigestKind kind) {
    // Any kind other than kSha256 maps to MD5.
    return kind == DigestKind::kSha256 ? EVP_sha256() : EVP_md5();
}

}  // namespace

void Digest::ContextFree::operator()(evp_md_ctx_st* ctx) const {
    EVP_MD_CTX_free(ctx);
}

Digest::Digest(DigestKind kind) : ctx_(EVP_MD_CTX_new()), kind_(kind) {
    Reset();
}

void Digest::Reset() {
    // Also runs from the constructor. If EVP_MD_CTX_new gave null, ok_ stays false and no later
    // call touches the context.
    ok_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_.get(), Algorithm(kind_), nullptr) == 1;
}

void Digest::Update(std::string_view bytes) {
    ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
}

std::string Digest::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool done = ok_ && EVP_DigestFinal_ex(ctx_.get(), digest, &length) == 1;
    // Finalising ends the stream, so ok_ stays false until Reset initialises the context again.
    ok_ = false;
    if (!done)
        return {};
    return HexText({reinterpret_cast<const char*>(digest), length});
}

std::string HexText(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0f]);
    }
    return hex;
}

}  // namespace varkoth
