#include "update/file_tree.h"

namespace varkoth {

// Placeholders until the file tree operations land.
void CopyFolder(const std::string&, const std::string&) {}
int DeleteFolder(const std::string&, int) {
    return 0;
}
int CleanInstallFolder(const LauncherContext&, const std::string&, const std::string&) {
    return 0;
}

}  // namespace varkoth
