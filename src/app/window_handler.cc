/*
 * Forwards each window event to the routine that serves it, passing along the launcher reference
 * it holds and keeping no state of its own. RunChromeClick maps each click area to exactly one
 * action.
 */
#include "app/window_handler.h"

#include "identity/fingerprint.h"
#include "session/close_routine.h"
#include "webbridge/page_commands.h"

namespace varkoth {

void WindowHandler::PageCommand(const std::string& command, const std::string& argument) {
    DispatchPageCommand(launcher_, command, argument);
}

void WindowHandler::ChromeClicked(ChromeClick click) {
    RunChromeClick(launcher_, click);
}

void WindowHandler::CloseAsked() {
    // The system close and the close area both go through CloseRoutine and differ only in the
    // reason string handed to it.
    CloseRoutine(launcher_, std::string(kSystemCloseReason));
}

void WindowHandler::FingerprintAsked() {
    StartFingerprintThread(launcher_);
}

void RunChromeClick(Launcher& launcher, ChromeClick click) {
    switch (click) {
        case ChromeClick::Link1:
            return OpenLinkPage(launcher, "1");
        case ChromeClick::Link2:
            return OpenLinkPage(launcher, "2");
        case ChromeClick::Link3:
            return OpenLinkPage(launcher, "3");
        case ChromeClick::Link4:
            return OpenLinkPage(launcher, "4");
        case ChromeClick::Cache:
            return ClearCache(launcher);
        case ChromeClick::Close:
            return CloseRoutine(launcher, std::string(kCloseAreaReason));
        case ChromeClick::Minimise:
            return launcher.platform.window.Minimise();
        // None returns without touching the launcher.
        case ChromeClick::None:
            return;
    }
}

}  // namespace varkoth
