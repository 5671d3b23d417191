// The program's answers to the window's events: page commands go to the
// command table, click areas to their actions, the system close to the close
// routine, a page that asks for the fingerprint to the fingerprint thread.
// UI thread only, like the events.
#pragma once

#include <string>

#include "core/launcher.h"
#include "window/window_events.h"

namespace varkoth {

class WindowHandler final : public WindowEvents {
  public:
    explicit WindowHandler(Launcher& launcher) : launcher_(launcher) {}

    void PageCommand(const std::string& command, const std::string& argument) override;
    void ChromeClicked(ChromeClick click) override;
    void CloseAsked() override;
    void FingerprintAsked() override;

  private:
    Launcher& launcher_;
};

// What a click area does: the link pages "1" to "4", cache clearing (with
// its confirmation), the close routine with "botton", or minimising the
// window (beside the close button; the page's "OnSmall" does the same).
// None does nothing.
void RunChromeClick(Launcher& launcher, ChromeClick click);

}  // namespace varkoth
