// The update run: brings the installation to the page's game version on a
// worker thread and starts the game.
//
// One run works at a time: the start step hands the new worker the thread of
// the previous run, which it joins before working (a retry starts the next run
// from inside the ending run's prompt). Every failure of a run ends in a
// journal line and the load-error prompt, never in a crash; an exception that
// reaches the top of the worker is journaled as "Update run error:" + what.
#pragma once

#include <string>

#include "core/launcher.h"

namespace varkoth {

// The start step: MarkStartTime, clear the stop request, then a new worker
// thread runs the update run. Returns at once. Called on the UI thread
// (StartGame) or from the load-error prompt.
void StartUpdateRun(Launcher& launcher);

// The load-error prompt (OK/Cancel). OK journals "Reload the game thread" and
// starts a new run; Cancel clears updateActive and closes with "showLoadErr".
// Safe from any thread: the box is shown on the UI thread, and the answer is
// acted on by the calling thread.
void ShowLoadErrorPrompt(Launcher& launcher, const std::string& text, const std::string& caption);

}  // namespace varkoth
