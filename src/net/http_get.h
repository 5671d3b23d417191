// HttpGet: one GET to the operator's web service or the resource server,
// returning the answer text, or an empty text on any failure and for answers
// of 2000 bytes or more. Safe from any thread; blocks for the request.
#pragma once

#include <string>

#include "shell/launcher.h"

namespace varkoth {

// forced: send even when reportsOff is "1". raw: use the address as given;
// otherwise, with a uid known, the address is a path sent to reportHost with
// the report suffix appended.
std::string HttpGet(Launcher& launcher, const std::string& address, int forced, int raw);

}  // namespace varkoth
