// Version texts, the folder scheme below the install folder, the local version
// record, the resource server's paths, the MD5 manifest and the two MD5 checks
// of the update run.
//
// Everything here is a plain value or a plain function: versions are texts and
// are only ever compared as texts, paths are built by concatenation (folders
// end in "/"). Safe from any thread; only ReadManifest touches the network and
// only the record and MD5 functions touch the disk.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/digest.h"

namespace varkoth {

struct Launcher;

// Splits text at every occurrence of separator into parts and returns the index
// of the last part written, or -1 when the separator does not occur (parts are
// then left untouched). Text that ends with the separator gives an empty last
// part. parts is the caller's fixed array: pieces beyond its end are dropped,
// so the result never exceeds parts.size() - 1. The search is UTF-8 aware: a
// continuation byte never starts a match. An empty separator never matches.
int SplitText(std::string_view text, std::span<std::string> parts, std::string_view separator);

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

// The version record's name in the install folder, and what its temporary
// file adds to it while a new record is written.
inline constexpr char kVersionRecordName[] = "microversion.txt";
inline constexpr char kVersionRecordTemporarySuffix[] = ".new";
// The installed version's file list, beside the record (installed_list.h).
inline constexpr char kInstalledListName[] = "installed_files.txt";

// True when something (file or folder) exists at path.
bool PathExists(const std::string& path);

// The local version: the record's first line without its line end, or "0"
// when the record is missing, unreadable or empty.
std::string ReadVersionRecord(const std::string& recordPath);
// Replaces the record with the bare version text (no line end). The old record
// stays whole until the new one is complete, and the new one reaches the disk
// only after what it vouches for: every file written on the file system of
// gameFolder is synced first (syncfs), the record is written beside itself,
// synced, renamed into place and its folder synced. False when it cannot be
// written or made durable; then the new record is not left behind (when only
// the folder's sync failed, after the rename, no record is left at all).
bool WriteVersionRecord(const std::string& recordPath, std::string_view version,
                        const std::string& gameFolder);
// Removes the record and puts its removal on the disk (its folder synced)
// before the folders it vouched for change. True when it is gone (or was not
// there) and the folder is synced.
bool RemoveVersionRecord(const std::string& recordPath);
// Whether the record could be written now (its temporary file can be made;
// nothing is left behind).
bool CanWriteVersionRecord(const std::string& recordPath);

// The two fields of the MD5 manifest the checks use; both empty when the
// manifest is missing or lacks its marker, which turns both checks off.
struct Manifest {
    std::string fileList;        // "name:md5-32,md5-64|..." (names use "\")
    std::string packageDigests;  // any text holding the packages' digests
};

// Fields 2 and 3 of a manifest answer when it contains "ttver#" + gameVersion.
Manifest ParseManifest(std::string_view answer, std::string_view gameVersion);
// Fetches the manifest at address (resource address + manifestPath) with a
// forced, raw text request and parses it. Blocks for the request.
Manifest ReadManifest(Launcher& launcher, const std::string& address, std::string_view gameVersion);

// Lower-case hex digest of the file's bytes; empty when it cannot be read.
std::string FileDigest(const std::string& path, DigestKind kind);
std::string FileMd5(const std::string& path);

// Passes when digests is 30 characters or shorter, or when it contains the
// file's MD5 (compared in lower case).
bool CheckPackageMd5(const std::string& path, std::string_view digests);
// The same test on an MD5 already known (the download takes it as it writes
// the file, so the package is not read again).
bool PackageDigestsContain(std::string_view digests, std::string_view md5);
// Whether the package test reads anything at all: digests longer than 30
// characters.
bool PackageDigestsTested(std::string_view digests);

// Passes when the file list is 30 characters or shorter or has no "|";
// otherwise every entry "name:digest32,digest64" must match the MD5 of
// folder + name (the 64-bit digest when sysSuffix is not empty). Names from
// the manifest use "\" and are joined with "/"; a name that is absolute or
// climbs out of folder fails without anything being read.
bool CheckGameFiles(const std::string& folder, std::string_view fileList,
                    std::string_view sysSuffix);

}  // namespace varkoth
