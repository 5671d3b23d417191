// Text placed into the stand-in server's HTML pages and script literals.
#pragma once

#include <string>
#include <string_view>

#include "core/html_escape.h"

namespace varkoth::devserver {

// For element content and attribute values (both quote kinds): the
// launcher's own.
using varkoth::EscapeHtml;

// A JavaScript string literal in double quotes, safe inside a <script>
// element (no "</script>" can end it early).
std::string ScriptLiteral(std::string_view text);

// A JSON string literal in double quotes.
std::string JsonLiteral(std::string_view text);

}  // namespace varkoth::devserver
