/*
 * Hashes a whole text in one go through an Md5 object.
 */
#include "platform/md5.h"

namespace varkoth {

std::string Md5Hex(std::string_view bytes) {
    Md5 md5;
    md5.Update(bytes);
    return md5.HexDigest();
}

}  // namespace varkoth
