// The server page the view shows and the selectserver command with its
// account data request. UI thread only; the request blocks it until the web
// service answers or fails.
#pragma once

#include <string>

#include "core/launcher.h"

namespace varkoth {

// Ignored once a start has been accepted. Otherwise the argument replaces
// cmdParam and becomes the account id, the view goes to the server-list page
// and the account data request's answer goes to the service answer handler.
void SelectServer(Launcher& launcher, const std::string& argument);

}  // namespace varkoth
