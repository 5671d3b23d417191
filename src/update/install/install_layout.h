// The folder scheme below the install folder and the resource server's paths
// of one run, and the Unity data files whose presence marks an installation.
//
// Versions are texts and are only ever compared as texts, paths are built by
// concatenation (folders end in "/"). Plain values and functions, safe from
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

// The first two parts of the game version followed by ".1" ("7.0.16" gives
// "7.0.1", "7.0" gives "7.0.1"); "1.0.0" when the version has no ".".
std::string BaseVersion(std::string_view gameVersion);

// What a run's names are made of.
struct RunNames {
    std::string installDir;  // ends in "/"
    std::string gameVersion;
    std::string gameCode;       // "ZVRM"
    std::string sysSuffix;      // "_64" or empty
    std::string defaultRunDir;  // "GAME"
    std::string exeName;        // "ZVRM.exe"
    int runCounter = 0;         // this run's number (1 for the first run)
    std::string runStamp;       // "%Y%m%d%H%M%S" of this run's start
};

// The folders, files and remote paths of one run. Folders end in "/"; remote
// paths are appended directly to a resource address.
struct RunPaths {
    std::string baseVersion;
    std::string counterText;        // the run counter in decimal
    std::string versionFolder;      // installDir + gameVersion + "/"
    std::string baseFolder;         // installDir + baseVersion + "/"
    std::string runFolder;          // installDir + defaultRunDir + "/"
    std::string recordPath;         // installDir + "microversion.txt"
    std::string downloadFileName;   // gameCode + "_Game" + runStamp + ".dat"
    std::string downloadFilePath;   // versionFolder + downloadFileName
    std::string versionExecutable;  // versionFolder + exeName
    std::string gameExecutable;     // runFolder + exeName
    std::string fullPackagePath;    // "/version/<v>/<gameCode><sysSuffix>.7z?t=<n>"
    std::string patchPackagePath;   // "/version/<v>/<gameCode>_s.7z?t=<n>"
    std::string manifestPath;       // "/version/<v>/md5.txt"
    std::string fullPackageName;    // "<gameCode><sysSuffix>.7z"
    std::string patchPackageName;   // "<gameCode>_s.7z"
    // The patch as a delta against the base version (archive/delta_format.h).
    std::string deltaPackagePath;  // "/version/<v>/<gameCode>_d.vkd?t=<n>"
    std::string deltaPackageName;  // "<gameCode>_d.vkd"
    std::string packageListPath;   // "/version/<v>/sha256.txt" (signature: + ".sig")
};

RunPaths MakeRunPaths(const RunNames& names);

// The Unity data files whose presence marks an installation.
enum class UnityFile {
    kGlobalGameManagers,  // <gameCode>_Data/globalgamemanagers
    kFirstpassAssembly,   // <gameCode>_Data/Managed/Assembly-CSharp-firstpass.dll
    kAssembly,            // <gameCode>_Data/Managed/Assembly-CSharp.dll
};
// folder (ending in "/") + the file's relative path.
std::string UnityDataPath(std::string_view folder, std::string_view gameCode, UnityFile file);

}  // namespace varkoth
