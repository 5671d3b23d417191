// The update run: brings the installation to the page's game version on a
// worker thread and starts the game.
#pragma once

#include <string>

#include "shell/launcher.h"

namespace varkoth {

// The start step: MarkStartTime, then a new worker thread runs the update run.
// Returns at once. Called on the UI thread (StartGame) or from the load-error
// prompt.
void StartUpdateRun(Launcher& launcher);

// The load-error prompt (OK/Cancel). OK journals "Reload the game thread" and
// starts a new run; Cancel clears updateActive and closes with "showLoadErr".
// Safe from any thread: the box is shown on the UI thread.
void ShowLoadErrorPrompt(Launcher& launcher, const std::string& text, const std::string& caption);

}  // namespace varkoth
