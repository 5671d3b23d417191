// The road's second stage: the downloaded package is there and its MD5 is
// among the manifest's package digests (taken as it was written, or from the
// file). The caches cleared meanwhile end the road without a word.
#pragma once

#include <memory>
#include <optional>

#include "update/road/fetch.h"
#include "update/road/road.h"

namespace varkoth {

struct Verified {
    std::optional<RoadEnd> end;                 // set: the road ends here
    std::unique_ptr<ArrivingInstall> arriving;  // as fetched
};

// fetched ended well (no end).
Verified VerifyPackage(Road& road, Fetched fetched);

}  // namespace varkoth
