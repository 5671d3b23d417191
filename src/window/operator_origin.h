// Which web pages may drive the launcher: only documents whose origin is the
// operator's web host (webRoot) or the platform page's host. An origin is
// written as a browser writes location.origin: scheme "://" host, then ":"
// port unless it is the scheme's default. Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "core/launcher_context.h"

namespace varkoth {

// The origin of an http or https address; empty for anything else (other
// schemes, relative or malformed addresses).
std::string OriginOf(const std::string& address);
// The path of an http or https address ("/" when it names none); empty for
// anything else.
std::string PathOf(const std::string& address);

// The operator's origins, without duplicates or empty entries.
std::vector<std::string> OperatorOrigins(const LauncherContext& ctx);

// True when the address belongs to one of the operator's origins.
bool IsOperatorAddress(const LauncherContext& ctx, const std::string& address);

}  // namespace varkoth
