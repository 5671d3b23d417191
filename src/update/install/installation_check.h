// Checks an installed game folder against its package's file list
// (file_list.h): which listed files are broken, so a repair fetches and
// unpacks only those.
//
// Two depths:
//   - CheckSizes, at every start of a current installation: one stat a
//     file, nothing read (10,000 files take a few milliseconds). A file is
//     broken when it is missing, is no regular file (a folder, or a link:
//     the road never makes one) or is shorter than listed, as a power cut
//     or a hand that removed it leaves it. A longer file passes: a game
//     may grow a file it keeps settings in, and a check that sent every
//     start into a repair would never let it run.
//   - VerifyFiles, on demand: every listed file read whole and hashed
//     (SHA-256, several files at once on threads of its own); broken also
//     when its size or digest differs or it cannot be read.
//
// Names come from a parsed list, so none reaches outside the folder; the
// file itself is looked at, never followed as a link, while folders on the
// way are followed (a player may have moved a data folder elsewhere).
// Neither writes anything. Any thread; VerifyFiles blocks until done.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/install/file_list.h"

namespace varkoth {

enum class FileFault {
    kMissing,     // absent, or no regular file
    kShort,       // shorter than listed
    kLong,        // longer than listed (VerifyFiles only)
    kChanged,     // the listed size, another digest (VerifyFiles only)
    kUnreadable,  // it could not be opened or read (VerifyFiles only)
};

struct BrokenFile {
    std::size_t index = 0;  // in FileList::files
    FileFault fault = FileFault::kMissing;
    bool operator==(const BrokenFile&) const = default;
};

// A word for the journal: "missing", "short", "long", "changed", "unreadable".
const char* FaultName(FileFault fault);

// The listed files below folder that are missing or short, in list order.
std::vector<BrokenFile> CheckSizes(const std::string& folder, const FileList& list);

struct VerifyOptions {
    // Hashing threads; 0: one a core, at most four.
    int threads = 0;
    // Set from another thread to end the verify early (it then gives nothing).
    const std::atomic<bool>* stop = nullptr;
    // The share done, 0 to 100, by bytes: called on the calling thread when
    // it changes (not more often than every 100 ms, and 100 at the end).
    std::function<void(int percent)> progress;
};

// The listed files below folder that are broken, in list order; nothing
// when stopped.
std::optional<std::vector<BrokenFile>> VerifyFiles(const std::string& folder, const FileList& list,
                                                   const VerifyOptions& options);

}  // namespace varkoth
