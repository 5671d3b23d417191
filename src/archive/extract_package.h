// Unpacking a 7z package below a folder, with the result codes the update run
// journals (0 success, 1 input, 3 create, 4 write, 5 close, 6 unsupported,
// 7 memory, 8 CRC, 9 other).
#pragma once

#include <string>

namespace varkoth {

int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath);

}  // namespace varkoth
