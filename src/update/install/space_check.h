// Whether what a package installation writes fits on disk, asked when the
// package's answer says how long it is (before its first byte is written)
// and when the package's header says what it unpacks to (before anything is
// unpacked). Each folder the road writes to needs its bytes and its files on
// its own file system; folders that share one file system add up. A file
// system must keep a margin free beyond the need: 5 % of the bytes, at least
// 64 MiB, and 5 % of the files, at least 1024. Plain values and functions on
// the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_space.h"
#include "update/install/install_layout.h"
#include "update/install/run_record.h"

namespace varkoth {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

struct SpaceNeed {
    std::string folder;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;  // files and folders to be made
};

// The first file system (in the order of the needs) short of space, named by
// the first folder that needs it, and the bytes or files it lacks (bytes
// first: a file system short of both is reported for its bytes).
struct SpaceShortfall {
    std::string folder;
    std::uint64_t missingBytes = 0;
    std::uint64_t missingFiles = 0;
};

using SpaceProbe = std::function<std::optional<FileSystemSpace>(const std::string& folder)>;

// The room kept free beyond a need: max(need / 20, 64 MiB).
std::uint64_t SpaceMargin(std::uint64_t need);

// Nothing when every file system has room (a folder whose file system cannot
// be read is not judged: its writes report their own failures).
std::optional<SpaceShortfall> FindShortfall(const std::vector<SpaceNeed>& needs,
                                            const SpaceProbe& probe = ProbeSpace);

// What a package unpacks to, as its header declares it.
struct UnpackedSize {
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
};

// What the unpack-copy road writes at its peak: the package's files in the
// version folder, their copies in the base folder (after a full package,
// unless it is the version folder) and in the game run folder.
std::vector<SpaceNeed> CopyRoadNeeds(const RunPaths& paths, Package package, UnpackedSize unpacked);
// What the one-pass road writes: the package's files in the base folder and
// in the game run folder, and into the version folder the download bytes
// still to come (0 once the package is on disk).
std::vector<SpaceNeed> OnePassNeeds(const RunPaths& paths, UnpackedSize unpacked,
                                    std::uint64_t comingDownload);

// The journal line and the load-error prompt's text: the folder and the
// megabytes (MiB, rounded up) or the files missing.
std::string SpaceJournalLine(const SpaceShortfall& shortfall);
std::string SpacePromptText(const SpaceShortfall& shortfall);

}  // namespace varkoth
