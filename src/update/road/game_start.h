// Recording a run's start time and starting the game.
//
// StartGameProcess runs on the update run's worker thread and reaches the
// window only through UiDispatch::Invoke. The platform edition starts the game
// detached in its run folder and ends the launcher; the hall edition starts it
// as a child, keeps the window hidden while the game runs, and ends the
// launcher when the game ends. The game is started with an argument vector
// (through the runner for a Windows executable), never through a shell.
#pragma once

#include <string>

#include "core/launcher.h"
#include "update/placement/placement.h"

namespace varkoth {

// Journals "CleckStartGame" and sets startTime. On the thread that starts the
// update run, before the worker exists.
void MarkStartTime(Launcher& launcher);

// Starts the game from the folder chosen (journaled "Start Game1" for the
// game run folder, "Start Game0" for the version folder), then tidies the
// install folder and closes with "QUIT". Returns only in the hall edition,
// when the game could not be started or the close was refused.
void StartGameProcess(Launcher& launcher, const std::string& gameVersion, StartFolder folder);

// Tick of timer 1 after a hall-edition game start, on the UI thread: hides the
// window again on each of the first nine ticks and removes the timer on the
// tenth. Other timer ids are ignored.
void HideTicker(Launcher& launcher, int timerId);

}  // namespace varkoth
