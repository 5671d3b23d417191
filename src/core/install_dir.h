// Choosing the install folder and telling a first launch from a later one.
// Runs on the UI thread (start-up and the StartGame command).
#pragma once

#include <string>

#include "core/launcher_context.h"
#include "platform/clock.h"

namespace varkoth {

// Probes the candidate roots in order (the default root, the user's data
// folder, is made first when missing): in each, <root>/<gameCode>/<gameVersion>/
// is created if missing and a probe file is written there, looked up and
// removed. The first root that passes wins; with none, the relative folder is
// used. The result is <root>/<gameCode>[<gameMajor> unless "1"]/, stored in
// installDir and returned. An empty gameVersion becomes defaultRunDir first.
// No probe file is ever left behind.
std::string ChooseInstallDir(LauncherContext& ctx, const Clock& clock);

// fst becomes "0" when the folder exists and was created more than 60
// seconds ago; otherwise fst keeps its value.
void CheckInstallAge(LauncherContext& ctx, const std::string& folder, const Clock& clock);

}  // namespace varkoth
