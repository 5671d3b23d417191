// Recording a run's start time and starting the game.
#pragma once

#include <string>

#include "shell/launcher.h"

namespace varkoth {

// Journals "CleckStartGame" and sets startTime.
void MarkStartTime(Launcher& launcher);
// Starts the game from the game run folder ("1") or the version folder, then
// tidies the install folder and closes with "QUIT". Returns only in the hall
// edition, when the game could not be started or the close was refused.
void StartGameProcess(Launcher& launcher, const std::string& gameVersion,
                      const std::string& folderChoice);

}  // namespace varkoth
