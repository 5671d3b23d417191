// The road's first stage: the package from the run's resource address, or
// from the other one when that fails (the same package path, so the same
// package and t value). With signing keys configured (VARKOTH_MANIFEST_KEY)
// each address must first give a signed SHA-256 list naming the package, and
// the package's digest, taken as it is written, must match; an address whose
// list or package fails its check counts as one whose download failed. Each
// attempt continues what an earlier one kept; a package that would not fit
// in the version folder's file system is fetched from neither address. A
// large full package may be unpacked as it arrives (update/arriving_install.h).
//
// Installs the download watchdog (UI timer 1) and journals "Download Start";
// the download's own lines and percentages go to the journal and the page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "update/arriving_install.h"
#include "update/road.h"

namespace varkoth {

struct Fetched {
    std::optional<RoadEnd> end;  // set: the road ends here (the caches cleared: no prompt)
    std::string md5;             // of the package, when the manifest lists digests
    // The package unpacking as it arrived, when it did.
    std::unique_ptr<ArrivingInstall> arriving;
};

Fetched FetchPackage(Road& road);

}  // namespace varkoth
