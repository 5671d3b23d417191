// The HTML of the operator's pages that the stand-in serves: the platform
// launcher page with the sign-in, the server list with its progress bar, the
// status page and the link pages. The pages drive the launcher through
// window.external and show download progress through progressvalue1.
#pragma once

#include <string>
#include <vector>

#include "start_parameters.h"

namespace varkoth::devserver {

std::string PlatformPage();

struct ServerListView {
    std::string uid;
    std::string gameVersion;  // the version the servers run
    std::string launcherVersion;
    std::string lastStatus;
    std::string firstRun;
    std::vector<GameServer> servers;
    std::vector<std::string> startParameters;  // one per server
};
std::string ServerListPage(const ServerListView& view);

std::string StatusPage(const std::string& status, const std::string& uid,
                       const std::string& gameVersion);
std::string LinkPage(const std::string& kind);

}  // namespace varkoth::devserver
