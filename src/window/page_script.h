// Script text for the web view: calls of page functions with text arguments,
// and the two document-start scripts that give the operator's page its
// window.external command object.
//
// Texts reach the page as JavaScript string literals written in plain ASCII:
// every character outside printable ASCII, and the quotes, the backslash and
// "<", ">", "&", is a \u escape, so no argument can end the literal, the
// script or an enclosing <script> element, and line and paragraph separators
// stay inside the string. Invalid UTF-8 bytes become U+FFFD.
//
// The command object lives in the page's own script world and only forwards:
// each command raises a document event that the launcher's isolated script
// world turns into a message to the native handler. No page or frame ever
// sees the handler itself. Both scripts run in every frame and act only when
// that frame's own document has one of the operator's origins, so a frame of
// another origin gets no command object and no relay. Pure text; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace varkoth {

// The page commands in the order of the dispatch table.
inline constexpr std::array<std::string_view, 10> kPageCommandNames = {
    "WobbleWnd", "OnSmall",    "OnClose", "fnEnterGame", "StartGame",
    "MoveWnd",   "SetVersion", "OpenURL", "clearCache",  "selectserver"};

// Script world of the launcher's own scripts, and the name of the message
// handler registered in that world.
inline constexpr std::string_view kBridgeWorld = "varkoth-bridge";
inline constexpr std::string_view kCommandHandler = "varkothCommand";

std::string JsStringLiteral(std::string_view utf8);

// An expression that calls the page's global function with the arguments in
// order and yields true, or yields false when there is no such function.
std::string ScriptCallSource(std::string_view function, const std::vector<std::string>& args);

// Page world, every frame, document start: defines window.external.
std::string ExternalObjectScript(const std::vector<std::string>& operatorOrigins);
// Bridge world, every frame, document start: relays commands to the handler.
std::string CommandRelayScript(const std::vector<std::string>& operatorOrigins);

// Bridge world: the document's whole markup, or "" without a document element.
inline constexpr std::string_view kMarkupScript =
    "document.documentElement ? document.documentElement.outerHTML : ''";

// True for one of the ten command names.
bool IsPageCommand(std::string_view name);

}  // namespace varkoth
