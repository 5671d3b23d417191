// The record of one update run: the values the run and its package
// installation share, on the run's own thread only. Filled at the start of
// the run from the launcher context; paths follow the install folder's
// scheme (version folder, base folder, game run folder, all ending in '/').
#pragma once

#include <string>

namespace varkoth {

struct RunRecord {
    std::string gameVersion;
    std::string baseVersion = "1.0.0";
    std::string localVersion = "0";
    std::string installDir;
    std::string exeName;
    std::string counterText;
    std::string fullPackagePath;   // appended to a resource address
    std::string patchPackagePath;  // appended to a resource address
    std::string downloadFileName;
    std::string recordPath;
    std::string versionFolder;
    std::string baseFolder;
    std::string runFolder;
    std::string versionExe;
    std::string gameExe;
    std::string downloadPath;
    std::string resourceAddress;
    std::string fileList;        // from the MD5 manifest, empty without one
    std::string packageDigests;  // from the MD5 manifest, empty without one
    int mayUseBase = 1;
    int patch = 0;
    std::string lastMessage;
};

}  // namespace varkoth
