// The record of one update run: the values the run and its package
// installation share, on the run's own thread only. Filled at the start of
// the run from the launcher context; its names follow the install folder's
// scheme (folders end in '/').
#pragma once

#include <string>

#include "update/version_files.h"

namespace varkoth {

struct RunRecord {
    std::string gameVersion;
    std::string installDir;
    std::string localVersion = "0";
    RunPaths paths;  // base version, counter text, folders, files, remote paths
    std::string resourceAddress;
    Manifest manifest;  // empty without a manifest: both MD5 checks pass
    int mayUseBase = 1;
    int patch = 0;  // 1: the patch package goes over a copy of the base folder
    std::string lastMessage;
};

}  // namespace varkoth
