// Account entry: the page's fnEnterGame command with the account request of a
// signed-in player. UI thread only; the request blocks it until the web
// service answers or fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/launcher.h"

namespace varkoth {

// The account id of an "&"-separated request: the first segment holding
// "userid=", with every occurrence of its name (the text before its first
// "=") and then every "=" removed. None when no segment holds "userid=".
std::optional<std::string> FindAccountId(std::string_view request);

// Ignored once a start has been accepted. Otherwise the request gets the
// first-run flag, the platform flag and the machine fingerprint appended,
// loses the web root (it is sent to reportHost as a path) and its answer goes
// to the service answer handler; a status-1 answer signs the player in and
// shows the server page.
void EnterGame(Launcher& launcher, const std::string& request);

}  // namespace varkoth
