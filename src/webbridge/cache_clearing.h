// Cache clearing: after the player confirms, the install folder and the game
// engine's per-user cache folders are deleted, the page sees six progress
// steps, the game's processes end and the launcher closes. UI thread only;
// blocks it while the folders are deleted.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/launcher.h"

namespace varkoth {

// An environment lookup as getenv: nullptr when the variable is not set.
using EnvLookup = std::function<const char*(const char*)>;

// The game engine's per-user base folder: the local application-data folder
// of the Wine prefix the game runs in,
// <$WINEPREFIX or $HOME/.wine>/drive_c/users/<$USER or the account name>/AppData/Local.
// None when it cannot be named or is not an existing folder: nothing is then
// deleted below it.
std::optional<std::string> EngineBaseFolder(const EnvLookup& getenv);

// ClearCache (page_commands.h) with the environment given.
void ClearCache(Launcher& launcher, const EnvLookup& getenv);

}  // namespace varkoth
