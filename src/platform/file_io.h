// Writing whole buffers to a file descriptor: short writes and interrupted
// calls are retried until every byte is written or a write fails.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varkoth {

// Writes all of data at the file position, or at offset when it is not
// negative, in pieces of at most maxPiece bytes. False on the first failing
// write (the bytes before it stay written).
bool WriteAll(int fd, std::string_view data, off_t offset = -1, std::size_t maxPiece = SIZE_MAX);

}  // namespace varkoth
