/*
 * Opens an address in the desktop's default browser through GIO, after IsWebAddress has accepted
 * it; a launch failure is reported on stderr and returns false.
 */
#include "backends/gtk/gio_shell.h"

#include <gio/gio.h>

#include <cstdio>

#include "core/web_address.h"

namespace varkoth {

bool GioShell::OpenUri(const std::string& uri) {
    // Anything IsWebAddress rejects is refused before GIO sees it.
    if (!IsWebAddress(uri))
        return false;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::fprintf(stderr, "varkoth-launcher: no browser took %s: %s\n", uri.c_str(),
                     error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return false;
    }
    return true;
}

}  // namespace varkoth
