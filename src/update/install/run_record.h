// The record of one update run: the values the run and its package
// installation share, on the run's own thread only. Filled at the start of
// the run from the launcher context; its names follow the install folder's
// scheme (folders end in '/').
#pragma once

#include <filesystem>
#include <string>

#include "update/install/install_layout.h"
#include "update/sources/md5_manifest.h"

namespace varkoth {

// The package a run installs.
enum class Package {
    kFull,   // the whole version
    kPatch,  // the changed files, over a copy of the base folder
};

struct RunRecord {
    std::string gameVersion;
    std::string installDir;
    std::string localVersion = "0";
    RunPaths paths;  // base version, counter text, folders, files, remote paths
    std::string resourceAddress;
    Manifest manifest;       // empty without a manifest: both MD5 checks pass
    bool mayUseBase = true;  // false: the installation names the version but lacks a file
    Package package = Package::kFull;
    // Under a patch: the version folder holds the base folder's copy. A run
    // whose signed list names the delta package makes none unless the delta
    // cannot go straight into GAME/ (update/road/delta_road.h).
    bool versionFolderHoldsBase = false;
    std::string lastMessage;
    // The full package's file list as fetched with it (installed_list.h);
    // empty: none.
    std::string fileListText;
};

// Creates one folder level; failure is ignored (later steps that need the
// folder report their own failure).
inline void CreateFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directory(path, ec);
}

}  // namespace varkoth
