/*
 * Makes the parent folders of a path, unless the path is already a folder. The path itself is not
 * made, and errors are swallowed through the error code.
 */
#include <filesystem>

#include "net/download.h"

namespace varkoth {

void MakeFolders(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);
}

}  // namespace varkoth
