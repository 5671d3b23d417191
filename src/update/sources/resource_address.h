// Which of the operator's two resource addresses a run fetches from next:
// they take turns, so a run that failed on one tries the other.
#pragma once

#include <string>

#include "core/launcher.h"

namespace varkoth {

// The resource address to use next: resHost1 while resHostIndex is 0,
// resHost2 while it is 1; unless keep, resHostIndex then flips. Sets
// updateActive.
std::string NextResourceAddress(Launcher& launcher, bool keep);

}  // namespace varkoth
