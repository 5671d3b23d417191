/*
 * Handles the page's fnEnterGame command. The request is checked for length and for a userid
 * segment, then extended with the run's flags and fingerprint. Its account id goes into the
 * context, and the request is sent to the web service. HandleServiceAnswer acts on the reply, and
 * the server page is shown only after a status-1 answer.
 */
#include "webbridge/account_entry.h"

#include "net/http_get.h"
#include "webbridge/command_argument.h"
#include "webbridge/page_commands.h"
#include "webbridge/service_answer.h"

namespace varkoth {

namespace {

void RemoveAll(std::string& text, std::string_view part) {
    // An empty part would match at every position without ever shrinking the text, so it is
    // refused before the loop.
    if (part.empty())
        return;
    // The search resumes where the part was erased, because the text after it has shifted left.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

}  // namespace

std::optional<std::string> FindAccountId(std::string_view request) {
    while (!request.empty()) {
        std::size_t amp = request.find('&');
        std::string_view segment = request.substr(0, amp);
        if (segment.find("userid=") != std::string_view::npos) {
            std::string id(segment);
            // Example: segment "userid=42" has the name "userid", which leaves "=42" and then
            // "42"; "userid=" alone gives an empty id.
            RemoveAll(id, segment.substr(0, segment.find('=')));
            RemoveAll(id, "=");
            return id;
        }
        if (amp == std::string_view::npos)
            break;
        request.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

void EnterGame(Launcher& launcher, const std::string& request) {
    LauncherContext& ctx = launcher.ctx;
    if (ctx.startRequested || !AcceptArgument(launcher, "fnEnterGame", request))
        return;
    launcher.WriteJournal("fnEnterGame");
    if (request.find("userid=") == std::string::npos) {
        launcher.WriteJournal("EnterGame Error:" + Printable(request));
        launcher.platform.dialogs.Tell("登录授权过期,请您重新登录账号后再试!", ctx.gameName);
        ShowServerPage(launcher);
        return;
    }
    std::string sys = ctx.sysSuffix.empty() ? "0" : "1";
    std::string full =
        request + "&qeFst=" + ctx.fst.get() + "&qeSys=" + sys + launcher.fingerprint.text.get();
    // The id is looked for in the extended text. An empty id, as from "userid=&b", still reaches
    // the null check below.
    if (auto id = FindAccountId(full))
        ctx.uid = *id;
    if (ctx.uid.empty()) {
        launcher.platform.dialogs.Tell("OpenID is Null", ctx.gameName);
        return;
    }
    // A whole address of the web service becomes a path on reportHost.
    RemoveAll(full, ctx.webRoot);
    HandleServiceAnswer(launcher, HttpGet(launcher, full, 1, 0));
    if (ctx.lastStatus == "1") {
        ctx.loggedIn = 1;
        ShowServerPage(launcher);
    }
}

}  // namespace varkoth
