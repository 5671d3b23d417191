#include "net/http_get.h"

namespace varkoth {

// Placeholder until the HTTP client lands.
std::string HttpGet(Launcher&, const std::string&, int, int) {
    return {};
}

}  // namespace varkoth
