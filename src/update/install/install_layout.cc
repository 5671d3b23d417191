/*
 * Derives one run's local folders, file names and server paths from its RunNames by plain
 * concatenation. It also builds the paths of the Unity data files.
 */
#include "update/install/install_layout.h"

#include <array>

#include "archive/delta_format.h"
#include "platform/text_split.h"
#include "update/install/version_record.h"

namespace varkoth {

std::string BaseVersion(std::string_view gameVersion) {
    std::array<std::string, 3> parts;
    // When SplitText returns -1, the base is "1.0.0". Otherwise the first two parts are kept and
    // ".1" is appended.
    if (SplitText(gameVersion, parts, ".") == -1)
        return "1.0.0";
    return parts[0] + "." + parts[1] + ".1";
}

RunPaths MakeRunPaths(const RunNames& names) {
    RunPaths p;
    p.baseVersion = BaseVersion(names.gameVersion);
    p.counterText = std::to_string(names.runCounter);
    // With installDir "/i/", version "7.0.16", code "ZVRM", suffix "_64" and counter 3, this gives
    // "/i/7.0.16/" and a full package path of "/version/7.0.16/ZVRM_64.7z?t=3".
    p.versionFolder = names.installDir + names.gameVersion + "/";
    p.baseFolder = names.installDir + p.baseVersion + "/";
    p.runFolder = names.installDir + names.defaultRunDir + "/";
    p.recordPath = names.installDir + kVersionRecordName;
    p.downloadFileName = names.gameCode + "_Game" + names.runStamp + ".dat";
    // The download file is placed inside the version folder.
    p.downloadFilePath = p.versionFolder + p.downloadFileName;
    p.versionExecutable = p.versionFolder + names.exeName;
    p.gameExecutable = p.runFolder + names.exeName;
    const std::string remoteFolder = "/version/" + names.gameVersion + "/";
    p.fullPackageName = names.gameCode + names.sysSuffix + ".7z";
    // The patch name never carries sysSuffix, so every system fetches "<code>_s.7z".
    p.patchPackageName = names.gameCode + "_s.7z";
    p.fullPackagePath = remoteFolder + p.fullPackageName + "?t=" + p.counterText;
    p.patchPackagePath = remoteFolder + p.patchPackageName + "?t=" + p.counterText;
    p.deltaPackageName = names.gameCode + std::string(kDeltaPackageSuffix);
    p.deltaPackagePath = remoteFolder + p.deltaPackageName + "?t=" + p.counterText;
    p.manifestPath = remoteFolder + "md5.txt";
    p.packageListPath = remoteFolder + "sha256.txt";
    return p;
}

std::string UnityDataPath(std::string_view folder, std::string_view gameCode, UnityFile file) {
    std::string path = std::string(folder) + std::string(gameCode) + "_Data/";
    switch (file) {
        case UnityFile::kGlobalGameManagers:
            return path + "globalgamemanagers";
        case UnityFile::kFirstpassAssembly:
            return path + "Managed/Assembly-CSharp-firstpass.dll";
        case UnityFile::kAssembly:
            return path + "Managed/Assembly-CSharp.dll";
    }
    // Reached only for a value outside the enum, which yields the data folder itself.
    return path;
}

}  // namespace varkoth
