// The ten commands the operator's page calls on window.external, and the
// window's own actions that share their code. UI thread only.
#pragma once

#include <string>

#include "core/launcher.h"

namespace varkoth {

// Runs the named command ("WobbleWnd", "OnSmall", "OnClose", "fnEnterGame",
// "StartGame", "MoveWnd", "SetVersion", "OpenURL", "clearCache",
// "selectserver") with its text argument (ignored by the commands that take
// none). Unknown names do nothing. False for an unknown name.
bool DispatchPageCommand(Launcher& launcher, const std::string& command,
                         const std::string& argument);

// The view's first page (initial update): context-menu mode is the view's
// business; this shows the server page and sets the alert caption.
void ShowServerPage(Launcher& launcher);
// The window's four link areas (kind "1" to "4").
void OpenLinkPage(Launcher& launcher, const std::string& kind);
// Cache clearing, starting with its confirmation (page command and the
// window's cache area).
void ClearCache(Launcher& launcher);

}  // namespace varkoth
