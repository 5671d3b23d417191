#include "update/update_run.h"

namespace varkoth {

// Placeholders until the update run lands.
void StartUpdateRun(Launcher& launcher) {
    launcher.WriteJournal("CleckStartGame");
}
void ShowLoadErrorPrompt(Launcher&, const std::string&, const std::string&) {}

}  // namespace varkoth
