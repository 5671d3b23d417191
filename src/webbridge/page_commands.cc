#include "webbridge/page_commands.h"

namespace varkoth {

// Placeholders until the page bridge lands.
bool DispatchPageCommand(Launcher&, const std::string&, const std::string&) {
    return false;
}
void ShowServerPage(Launcher& launcher) {
    launcher.platform.page.Navigate(launcher.ctx.platformPage);
}
void OpenLinkPage(Launcher&, const std::string&) {}
void ClearCache(Launcher&) {}

}  // namespace varkoth
