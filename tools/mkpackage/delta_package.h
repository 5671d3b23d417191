// The delta package of a version (archive/delta_format.h): for each file the
// patch package holds, zstd frames that rebuild it from the base version's
// file, or the file whole (zstd) where it is new or no delta is smaller.
//
// Each frame makes at most frameBytes of the new file against a window of
// at most three times that of the old one, placed where the frame's bytes
// lie in proportion in the old file (an insertion or removal shifts content
// by far less than a window), so the launcher's unpacker applies any file
// within its address space. A delta frame is made at the given level with
// long-distance matching, a window log covering window and frame, and
// libzstd's worker threads: without them, levels of 16 and above find poor
// matches in a large prefix (libzstd 1.5.4). A frame is written whole when
// that is smaller; the whole form is only tried at the level when a quick
// level-1 pass shows it could be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/delta_format.h"

namespace varkoth::mkpackage {

struct DeltaSettings {
    int level = 19;                                   // zstd level, 1 to 22
    std::uint32_t frameBytes = kMaxDeltaFrameTarget;  // target bytes per frame
    int workers = 2;                                  // zstd worker threads, at least 1
};

struct DeltaPackageResult {
    bool ok = false;
    std::string message;  // what went wrong
    std::uint64_t bytes = 0;
    std::vector<DeltaFile> files;  // the list as written
};

// Writes package (replacing it) for files, relative to game; their base
// versions are the same names below previous.
DeltaPackageResult MakeDeltaPackage(const std::string& package, const std::string& game,
                                    const std::string& previous,
                                    const std::vector<std::string>& files,
                                    const DeltaSettings& settings);

}  // namespace varkoth::mkpackage

namespace varkoth::mkpackage {

// MakeDeltaPackage with the tool's report: the package's size and each
// file's method on standard output, a failure on standard error.
bool PackDelta(const std::string& package, const std::string& game, const std::string& previous,
               const std::vector<std::string>& files, const DeltaSettings& settings);

}  // namespace varkoth::mkpackage
