// The size a package unpacks to, as its 7z header declares it: the sum of
// its entries' sizes, read before anything is unpacked. Reading the header
// decodes no entry data (libarchive lists a 7z without decompressing it), so
// this is cheap whatever the package's size, and the unpacking itself never
// writes more than the entries declare. On the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varkoth {

// Nothing when the archive cannot be read as a 7z package (its unpacking then
// reports the damage); a sum too large for 64 bits stays at the largest value.
std::optional<std::uint64_t> DeclaredUnpackedSize(const std::string& archivePath);

}  // namespace varkoth
