#include "game/game_start.h"

namespace varkoth {

// Placeholders until the game start lands.
void MarkStartTime(Launcher& launcher) {
    launcher.WriteJournal("CleckStartGame");
    launcher.ctx.startTime = launcher.platform.clock.Now();
}
void StartGameProcess(Launcher&, const std::string&, const std::string&) {}

}  // namespace varkoth
