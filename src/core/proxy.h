// The launcher's requests and its web view go through the proxies of the
// standard variables (ProxySettings, read with the other settings), chosen
// the same way for both: the scheme's own proxy, else all_proxy, never for a
// host no_proxy names ("*": none at all). Nothing here reads the environment:
// the settings are the one source, so the requests and the view agree.
// Plain values and functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace varkoth {

// The proxy for an address of scheme "http" or "https" (any other scheme:
// all_proxy); empty when none applies. A proxy given without a scheme is an
// http proxy, as libcurl reads it.
std::string ProxyFor(const ProxySettings& proxy, std::string_view scheme);

// What the web view is given. kDefault (no proxy variable set) leaves the
// engine on the desktop's own proxy settings, as before.
struct WebViewProxy {
    enum class Mode { kDefault, kNone, kCustom };
    Mode mode = Mode::kDefault;
    std::string defaultUri;                                    // all_proxy; empty: direct
    std::vector<std::pair<std::string, std::string>> schemes;  // scheme, proxy uri
    std::vector<std::string> ignoreHosts;                      // no_proxy entries
};
WebViewProxy PlanWebViewProxy(const ProxySettings& proxy);

}  // namespace varkoth
