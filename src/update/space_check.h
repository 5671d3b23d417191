// Whether what a package installation writes fits on disk, asked twice: when
// the package's answer says how long it is (before its first byte is
// written) and when the package is there and its header says what it
// unpacks to (before anything is unpacked). Each folder the road writes to
// needs its bytes on its own file system; folders that share one file system
// add up. A file system must keep a margin free beyond the need: 5 % of the
// need, at least 64 MiB. Plain values and functions on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_space.h"
#include "update/version_files.h"

namespace varkoth {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

struct SpaceNeed {
    std::string folder;
    std::uint64_t bytes = 0;
};

// The first file system (in the order of the needs) short of space, named by
// the first folder that needs it, and the bytes it lacks.
struct SpaceShortfall {
    std::string folder;
    std::uint64_t missingBytes = 0;
};

using SpaceProbe = std::function<std::optional<FileSystemSpace>(const std::string& folder)>;

// The room kept free beyond a need: max(need / 20, 64 MiB).
std::uint64_t SpaceMargin(std::uint64_t need);

// Nothing when every file system has room (a folder whose file system cannot
// be read is not judged: its writes report their own failures).
std::optional<SpaceShortfall> FindShortfall(const std::vector<SpaceNeed>& needs,
                                            const SpaceProbe& probe = ProbeSpace);

// What unpacking a package of `unpacked` bytes writes: the version folder
// (the unpacking), the base folder (its refresh after a full package, unless
// it is the version folder) and the game run folder (the final copy).
std::vector<SpaceNeed> UnpackNeeds(const RunPaths& paths, int patch, std::uint64_t unpacked);

// The journal line and the load-error prompt's text: the folder and the
// megabytes (MiB, rounded up) missing.
std::string SpaceJournalLine(const SpaceShortfall& shortfall);
std::string SpacePromptText(const SpaceShortfall& shortfall);

}  // namespace varkoth
