// The road's third stage: what the package declares (read by the confined
// unpacker, archive/package_measure.h) must fit where the placement it takes
// writes it (update/install/space_check.h), and the package is unpacked by that
// placement: in one pass into the base folder and GAME/ when it can
// (update/placement/one_pass_placement.h; already under way when it arrived that way),
// else into the version folder (update/placement/version_folder_placement.h). Stops the
// download watchdog, then journals "7z New", "7z DO <code>", "7z OK" and "7z
// Find OK"; a failure ends the road with the start-failure report and the
// extraction prompt.
#pragma once

#include <memory>
#include <optional>

#include "update/placement/placement.h"
#include "update/road/road.h"
#include "update/road/verify.h"

namespace varkoth {

struct Unpacked {
    std::optional<RoadEnd> end;            // set: the road ends here
    std::unique_ptr<Placement> placement;  // the files held or placed, to be placed
};

// verified ended well (no end).
Unpacked UnpackPackage(Road& road, Verified verified);

}  // namespace varkoth
