/*
 * Shows the first page according to login state and runs selectserver. selectserver stores its
 * argument as cmdParam and as the account id, navigates to the server list and then sends the
 * account data request.
 */
#include "webbridge/server_page.h"

#include "net/http_get.h"
#include "webbridge/command_argument.h"
#include "webbridge/page_addresses.h"
#include "webbridge/page_commands.h"
#include "webbridge/service_answer.h"

namespace varkoth {

namespace {

std::string Stamp(const Launcher& launcher) {
    return FormatStamp(launcher.platform.clock.Local());
}

}  // namespace

void ShowServerPage(Launcher& launcher) {
    LauncherContext& ctx = launcher.ctx;
    if (ctx.loggedIn == 1)
        launcher.platform.page.Navigate(ServerPageAddress(ctx, Stamp(launcher)));
    else
        launcher.platform.page.Navigate(ctx.platformPage);
    launcher.platform.page.SetAlertCaption(ctx.gameName);
}

void SelectServer(Launcher& launcher, const std::string& argument) {
    LauncherContext& ctx = launcher.ctx;
    if (ctx.startRequested || !AcceptArgument(launcher, "selectserver", argument))
        return;
    // cmdParam is set before the address is built because the server-list address ends with it.
    // loggedIn is set so that a later ShowServerPage shows the server page.
    ctx.cmdParam = argument;
    ctx.loggedIn = 1;
    launcher.platform.page.Navigate(ServerListAddress(ctx, Stamp(launcher)));

    launcher.WriteJournal("HtmlOK");
    ctx.uid = ctx.cmdParam.get();
    // Each address takes its own stamp, so the two may differ by a second.
    std::string path = AccountDataPath(ctx, Stamp(launcher), launcher.fingerprint.text);
    HandleServiceAnswer(launcher, HttpGet(launcher, path, 1, 0));
}

}  // namespace varkoth
