/*
 * Builds double-quoted string literals for script and JSON text; ScriptLiteral and JsonLiteral
 * both return the same QuotedLiteral escaping.
 */
#include "html_text.h"

#include <cstdio>

namespace varkoth::devserver {

namespace {

// Escapes quotes, backslashes, control characters and '<' (so that neither
// "</script>" nor "<!--" can appear inside a literal).
std::string QuotedLiteral(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", byte);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace

std::string ScriptLiteral(std::string_view text) {
    return QuotedLiteral(text);
}

std::string JsonLiteral(std::string_view text) {
    return QuotedLiteral(text);
}

}  // namespace varkoth::devserver
