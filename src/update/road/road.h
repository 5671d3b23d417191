// Installing a package: the second half of an update run, on the run's
// thread, as a road of stages that each take what the one before gave
// (paths below src/update):
//
//   delta    road/delta_road.h    under a patch, the delta package when the
//                                 signed list names it, applied straight into
//                                 GAME/ (placement/delta_placement.h) or as the
//                                 patch would be; else the stages below
//   fetch    road/fetch.h         the package from the first or the second
//                                 address, with its signed list and digests
//   verify   road/verify.h        the file is there and passes the manifest
//   unpack   road/unpack.h        what it declares fits; unpacked by the
//                                 placement it takes (placement/placement.h)
//   place    placement/placement.h the files to their places
//   record   road/record.h        the version record
//   start    road/game_start.h    the game, then the launcher's end
//
// A stage that fails ends the road with its journal lines written and a
// RoadEnd: the load-error prompt's text, or nothing (the caches were
// cleared). Every ending's journal lines, reports, prompts and files are
// those of the run's rules; a launcher that dies anywhere leaves a state the
// next run's tests send back through an update (see ARCHITECTURE.md).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/launcher.h"
#include "update/install/run_record.h"
#include "update/sources/signed_list.h"

namespace varkoth {

// The signed list one address gave, kept for the next fetch there.
struct KeptList {
    std::string address;
    SignedListFiles files;
};

// What the stages share: the launcher and the run's record.
struct Road {
    Launcher& launcher;
    RunRecord& run;
    std::optional<KeptList> keptList{};
    bool downloadBegun = false;  // BeginDownload ran for the fetch to come

    void Journal(std::string_view line) const { launcher.WriteJournal(line); }
    // The journal line that also becomes the run's last message.
    void Fail(const std::string& line) const {
        run.lastMessage = line;
        launcher.WriteJournal(line);
    }
};

// How the road ends short of the game start.
struct RoadEnd {
    std::string prompt;  // the load-error prompt's text; empty: no question
};

// What the run does with a road that ends short of the game start (the
// load-error prompt): called where the road ends, while what the road holds
// is still held.
using RoadEnding = std::function<void(const RoadEnd&)>;

// The road, top to bottom; keptList: the signed list the run read already.
void InstallPackage(Launcher& launcher, RunRecord& run, std::optional<KeptList> keptList,
                    const RoadEnding& ended);

}  // namespace varkoth
