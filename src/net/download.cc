#include "net/download.h"

namespace varkoth {

// Placeholders until the download lands.
int DownloadFile(Launcher&, const std::string&, const std::string&) {
    return 0;
}
void DownloadWatchdog(Launcher&) {}

}  // namespace varkoth
