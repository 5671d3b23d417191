// DesktopShell through GIO: an http or https address goes to the desktop's
// default browser (g_app_info_launch_default_for_uri); any other address is
// refused. No shell command is involved. Safe from any thread.
#pragma once

#include "platform/desktop_shell.h"

namespace varkoth {

class GioShell final : public DesktopShell {
  public:
    bool OpenUri(const std::string& uri) override;
};

}  // namespace varkoth
