// What the window and its page hand up to the program above them. The
// program registers one handler when it attaches the window and the view;
// they call it on the UI thread only, after their own checks (a command
// comes from an operator document, a press lies in a click area), so the
// window never needs to know what a command or a click does.
#pragma once

#include <string>

#include "window/window_chrome.h"

namespace varkoth {

class WindowEvents {
  public:
    virtual ~WindowEvents() = default;

    // A window.external command of the operator's page with its text
    // argument.
    virtual void PageCommand(const std::string& command, const std::string& argument) = 0;
    // A left-button press on one of the window's click areas (never None);
    // called once the press handler has returned.
    virtual void ChromeClicked(ChromeClick click) = 0;
    // The system close: the window manager's close button, Alt+F4, the
    // taskbar, the window menu's Close.
    virtual void CloseAsked() = 0;
    // The shown document asks for the machine fingerprint.
    virtual void FingerprintAsked() = 0;
};

}  // namespace varkoth
