/*
 * Accepts an address only when the text before its first colon is http or https, in any case, and
 * "//" directly follows that colon.
 */
#include "core/web_address.h"

#include <strings.h>

#include <string>

namespace varkoth {

bool IsWebAddress(std::string_view address) {
    std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || address.substr(colon + 1, 2) != "//")
        return false;
    std::string scheme(address.substr(0, colon));
    return ::strcasecmp(scheme.c_str(), "http") == 0 || ::strcasecmp(scheme.c_str(), "https") == 0;
}

}  // namespace varkoth
