/*
 * Splits the web service's "status~message" answers and acts on the status. Status 1 starts the
 * game and statuses 2 and 3 are only recorded. Any other status shows the message, opens the
 * status page and closes the launcher.
 */
#include "webbridge/service_answer.h"

#include "session/close_routine.h"
#include "webbridge/open_address.h"
#include "webbridge/page_addresses.h"
#include "webbridge/start_game.h"

namespace varkoth {

namespace {

constexpr const char* kNetworkMessage =
    "系统默认的Internet Explorer浏览器无法访问网络；\r请检查设置，或者到官方论坛反馈。";
// Longer statuses are not put into the status page's address.
constexpr std::size_t kStatusLimit = 500;

}  // namespace

ServiceAnswer SplitServiceAnswer(std::string_view answer) {
    std::size_t tilde = answer.find('~');
    if (tilde == std::string_view::npos)
        return {std::string(answer), {}};
    std::string_view rest = answer.substr(tilde + 1);
    // "1~ok~x" gives {"1","ok"} and "abc" gives {"abc",""}; only the text up to a second tilde is
    // kept as the message.
    return {std::string(answer.substr(0, tilde)), std::string(rest.substr(0, rest.find('~')))};
}

void HandleServiceAnswer(Launcher& launcher, const std::string& answer) {
    auto [status, message] = SplitServiceAnswer(answer);
    launcher.WriteJournal("msgStatus:" + status);
    if (status == "1") {
        launcher.ctx.lastStatus = status;
        StartGame(launcher, message);
        return;
    }
    if (status == "2" || status == "3") {
        launcher.ctx.lastStatus = status;
        return;
    }
    // An empty status, as from an empty answer, is reported as "-9999", and the network message
    // replaces any message sent.
    if (status.empty()) {
        status = "-9999";
        message = kNetworkMessage;
    }
    launcher.platform.dialogs.AskOkCancel(message, "提示");
    // A 600-character status, for example, is sent as "TooLong".
    if (status.size() > kStatusLimit)
        status = "TooLong";
    OpenAddress(launcher, StatusPageAddress(launcher.ctx, status));
    CloseRoutine(launcher, "Web Re " + status);
}

}  // namespace varkoth
