/*
 * Copies each byte that a request target may hold raw and turns every other byte into '%' plus two
 * upper-case hex digits. WireAddress first cuts the address at its first '#'.
 */
#include "net/request_target.h"

namespace varkoth {

std::string EncodeRequestTarget(std::string_view composed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(composed.size());
    for (char c : composed) {
        auto byte = static_cast<unsigned char>(c);
        // Example: a space becomes %20 and byte 0xE4 becomes %E4.
        if (byte <= 0x20 || byte == '#' || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string WireAddress(std::string_view address) {
    return EncodeRequestTarget(address.substr(0, address.find('#')));
}

}  // namespace varkoth
