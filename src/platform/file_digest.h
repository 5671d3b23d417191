// The digest of a file's bytes, read whole on the caller's thread. Something
// that is no regular file (a folder, a pipe standing in a file's place) gives
// no digest rather than block.
#pragma once

#include <string>

#include "platform/digest.h"

namespace varkoth {

// Lower-case hex digest of the file's bytes; empty when it cannot be read.
std::string FileDigest(const std::string& path, DigestKind kind);
std::string FileMd5(const std::string& path);

}  // namespace varkoth
