// How the web engine's load errors read to the launcher: loads that were only
// cancelled or interrupted (a newer navigation, a download), and the plain
// reason of the others. Pure; any thread.
#pragma once

#include <glib.h>

#include "window/offline_page.h"

namespace varkoth {

bool IsStoppedLoad(const GError* error);
LoadFailure LoadFailureOf(const GError* error);

}  // namespace varkoth
