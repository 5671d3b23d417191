/*
 * Maps the page's command names to handlers through a fixed table searched in order. Each handler
 * receives the text argument, and five of them ignore it. Link areas go through OpenAddress, so
 * link pages face the same web-address check as OpenURL.
 */
#include "webbridge/page_commands.h"

#include <array>
#include <functional>
#include <string_view>

#include "session/close_routine.h"
#include "webbridge/account_entry.h"
#include "webbridge/command_argument.h"
#include "webbridge/open_address.h"
#include "webbridge/page_addresses.h"
#include "webbridge/server_page.h"
#include "webbridge/start_game.h"
#include "webbridge/window_moves.h"

namespace varkoth {

namespace {

struct Command {
    std::string_view name;
    void (*run)(Launcher&, const std::string&);
};

// In the order the page's external object lists them.
const std::array<Command, 10> kCommands = {{
    {"WobbleWnd", [](Launcher& l, const std::string&) { WobbleWnd(l); }},
    {"OnSmall", [](Launcher& l, const std::string&) { l.platform.window.Minimise(); }},
    {"OnClose", [](Launcher& l, const std::string&) { CloseRoutine(l, "OnClose"); }},
    {"fnEnterGame", &EnterGame},
    {"StartGame", &StartGame},
    {"MoveWnd", &MoveWnd},
    {"SetVersion", [](Launcher&, const std::string&) {}},
    {"OpenURL",
     [](Launcher& l, const std::string& address) {
         // The length is checked before the address, so an over-long address is journaled as a
         // long argument rather than as a refused address.
         if (AcceptArgument(l, "OpenURL", address))
             OpenAddress(l, address);
     }},
    {"clearCache", [](Launcher& l, const std::string&) { ClearCache(l); }},
    {"selectserver", &SelectServer},
}};

}  // namespace

bool DispatchPageCommand(Launcher& launcher, const std::string& command,
                         const std::string& argument) {
    for (const Command& c : kCommands) {
        // Names must match exactly, case included. "SetVersion" matches and returns true even
        // though it does nothing.
        if (c.name == command) {
            c.run(launcher, argument);
            return true;
        }
    }
    return false;
}

void OpenLinkPage(Launcher& launcher, const std::string& kind) {
    OpenAddress(launcher, LinkPageAddress(launcher.ctx, kind));
}

}  // namespace varkoth
