/*
 * Sends one blocking GET through HttpClient. It returns empty for an empty address and, unless
 * forced, while reportsOff is "1". When not raw and a uid is known, it puts reportHost in front of
 * the address and appends the version, area and server values. The four-argument form passes
 * default HttpOptions.
 */
#include "net/http_get.h"

namespace varkoth {

std::string HttpGet(Launcher& launcher, const std::string& address, int forced, int raw) {
    return HttpGet(launcher, address, forced, raw, HttpOptions{});
}

std::string HttpGet(Launcher& launcher, const std::string& address, int forced, int raw,
                    HttpOptions options) {
    const LauncherContext& ctx = launcher.ctx;
    if (address.empty())
        return {};
    if (forced == 0 && ctx.reportsOff == "1")
        return {};
    std::string composed = address;
    if (raw == 0 && !ctx.uid.empty()) {
        composed = "http://" + ctx.reportHost.get() + address + "&exef=" + ctx.version +
                   "&v=" + ctx.gameVersion.get() + "&areaID=" + ctx.areaId.get() +
                   "&serverID=" + ctx.serverId.get();
    }
    // options is a copy, so setting the answer limit and proxy here leaves the caller's options as
    // they were.
    options.answerLimit = kHttpGetAnswerLimit;
    options.proxy = ctx.settings.proxy;
    HttpClient client(options);
    std::string answer = client.Request(composed, 0, {}, {});
    // An answer that reaches the limit is treated like a failure and comes back empty.
    return answer.size() < kHttpGetAnswerLimit ? answer : std::string();
}

}  // namespace varkoth
