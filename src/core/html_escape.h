// Text placed into HTML: element content and attribute values in either kind
// of quotes. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

// "&", "<", ">", '"' and "'" become character references; every other byte
// stays as it is.
std::string EscapeHtml(std::string_view text);

}  // namespace varkoth
