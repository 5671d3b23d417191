// HttpGet: one GET to the operator's web service or the resource server,
// returning the answer text, or an empty text on any failure and for answers
// of 2000 bytes or more. Safe from any thread; blocks for the request, which
// has connect and no-data time-outs, so it never hangs.
#pragma once

#include <string>

#include "core/launcher.h"
#include "net/http_client.h"

namespace varkoth {

// Answers of this many bytes or more are not answers of the web service;
// reading stops there.
inline constexpr std::size_t kHttpGetAnswerLimit = 2000;

// forced: send even when reportsOff is "1". raw: use the address as given;
// otherwise, with a uid known, the address is a path sent to reportHost with
// the report suffix appended.
std::string HttpGet(Launcher& launcher, const std::string& address, int forced, int raw);
// The same with other time-outs (tests).
std::string HttpGet(Launcher& launcher, const std::string& address, int forced, int raw,
                    HttpOptions options);

}  // namespace varkoth
