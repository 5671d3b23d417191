// The desktop the launcher runs on, as one bundle of small interfaces. The
// subsystems see only these; the GTK/Linux backends and the test doubles
// supply them. The referenced objects outlive the launcher.
#pragma once

#include "platform/clock.h"
#include "platform/desktop_shell.h"
#include "platform/dialogs.h"
#include "platform/page.h"
#include "platform/processes.h"
#include "platform/ui_dispatch.h"
#include "platform/window.h"

namespace varkoth {

struct Platform {
    Clock& clock;
    UiDispatch& ui;
    Window& window;
    Page& page;
    Dialogs& dialogs;
    DesktopShell& shell;
    Processes& processes;
};

}  // namespace varkoth
