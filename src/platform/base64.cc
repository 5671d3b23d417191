/*
 * Wraps OpenSSL's block base64 functions. Decoding takes the padding out of the byte count, then
 * encodes the result again and refuses any text that does not come back identical.
 */
#include "platform/base64.h"

#include <openssl/evp.h>

#include <limits>

namespace varkoth {

std::string EncodeBase64(std::string_view bytes) {
    // Limits the input so its encoded length, 4 per 3 bytes, still fits the int that
    // EVP_EncodeBlock takes and returns.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4 * 3))
        return {};
    // The extra byte holds the terminating zero EVP_EncodeBlock writes, and resize drops it.
    // Example: 5 bytes give 4*2+1 = 9 chars, and n is 8.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 ||
        text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    // EVP_DecodeBlock keeps the padding's zero bytes in its count.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // Example: "QQ==" decodes to a count of 3 with padding 2, leaving one byte.
    bytes.resize(static_cast<std::size_t>(n) - padding);
    // Blanks it skipped, '=' inside the text and stray low bits all show as
    // a difference here.
    if (EncodeBase64(bytes) != text)
        return std::nullopt;
    return bytes;
}

}  // namespace varkoth
