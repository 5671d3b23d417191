// The addresses the launcher composes for the operator's pages and web
// service. Values are joined by plain concatenation in a fixed key order,
// without escaping: the service reads its keys in that form. Pure functions of
// the context's values and the time stamp handed in ("%Y%m%d%H%M%S", taken
// afresh by the caller for each address).
#pragma once

#include <string>

#include "core/launcher_context.h"

namespace varkoth {

// The server page shown once loggedIn is 1.
std::string ServerPageAddress(const LauncherContext& ctx, const std::string& stamp);
// The server-list page of the selectserver command; cmdParam follows the
// platform code directly.
std::string ServerListAddress(const LauncherContext& ctx, const std::string& stamp);
// The account data request's path (for HttpGet), ending in the machine
// fingerprint text.
std::string AccountDataPath(const LauncherContext& ctx, const std::string& stamp,
                            const std::string& fingerprint);
// The link pages of the window's four link areas.
std::string LinkPageAddress(const LauncherContext& ctx, const std::string& kind);
// The web service's status page for a status it reported.
std::string StatusPageAddress(const LauncherContext& ctx, const std::string& status);

}  // namespace varkoth
