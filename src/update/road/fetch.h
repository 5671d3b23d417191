// The road's first stage: the package from the run's resource address, or
// from the other one when that fails (the same package path, so the same
// package and t value). With signing keys configured (VARKOTH_MANIFEST_KEY)
// each address must first give a signed SHA-256 list naming the package, and
// the package's digest, taken as it is written, must match; an address whose
// list or package fails its check counts as one whose download failed. Each
// attempt continues what an earlier one kept; a package that would not fit
// in the version folder's file system is fetched from neither address. A
// large full package may be unpacked as it arrives (update/road/arriving_install.h).
//
// Installs the download watchdog (UI timer 1) and journals "Download Start";
// the download's own lines and percentages go to the journal and the page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "update/road/arriving_install.h"
#include "update/road/road.h"

namespace varkoth {

// A package of the version's folder on the resource server.
struct RemotePackage {
    std::string path;  // appended to the resource address ("...?t=<n>")
    std::string name;  // its file name, as the signed list names it
};

// The package the run's record names: the full or the patch package.
RemotePackage RunPackage(const RunRecord& run);

struct Fetched {
    std::optional<RoadEnd> end;  // set: the road ends here (the caches cleared: no prompt)
    // Set with end when both addresses failed the download or the check
    // (the end's prompt then asks to download again): "download failed" or
    // "check failed". Empty for every other end (stopped, no room, cancelled).
    std::string failure;
    std::string md5;  // of the package, when the manifest lists digests
    // The package unpacking as it arrived, when it did.
    std::unique_ptr<ArrivingInstall> arriving;
};

// The watchdog installed and "Download Start" journaled, once for the
// fetch that follows (the road may have done it before reading the signed
// list itself).
void BeginDownload(Road& road);

// Fetches package into the run's download file. The first attempt judges
// the signed list the road kept for the current address, if any, instead of
// fetching it again.
Fetched FetchPackage(Road& road, const RemotePackage& package);

}  // namespace varkoth
