/*
 * Builds the operator's page and service addresses by joining context values in a fixed key order.
 * Only AccountDataPath leaves out webRoot, since it is a path for HttpGet.
 */
#include "webbridge/page_addresses.h"

namespace varkoth {

std::string ServerPageAddress(const LauncherContext& ctx, const std::string& stamp) {
    return ctx.webRoot + "/9W/selectserver.aspx" + "?v=" + ctx.version +
           "&lmd=" + ctx.lastStatus.get() + "&fst=" + ctx.fst.get() +
           "&gv=" + ctx.gameVersion.get() + "&t=" + stamp + "&pf=" + ctx.platformCode.get() +
           "&openid=" + ctx.uid.get();
}

std::string ServerListAddress(const LauncherContext& ctx, const std::string& stamp) {
    // dt takes "pf=" plus the platform code, with cmdParam glued directly after it: code "7" and
    // cmdParam "&k=1" give "&dt=pf=7&k=1".
    return ctx.webRoot + "/weiduan/selectserver.aspx" + "?v=" + ctx.version +
           "&lmd=" + ctx.lastStatus.get() + "&fst=" + ctx.fst.get() +
           "&gv=" + ctx.gameVersion.get() + "&t=" + stamp + "&dt=pf=" + ctx.platformCode.get() +
           ctx.cmdParam.get();
}

std::string AccountDataPath(const LauncherContext& ctx, const std::string& stamp,
                            const std::string& fingerprint) {
    // The fingerprint text is appended raw after cmdParam, so it must already carry any separator
    // it needs.
    return "/vvapi/userdata.aspx?fst=" + ctx.fst.get() + "&t=" + stamp +
           "&dt=pf=" + ctx.platformCode.get() + ctx.cmdParam.get() + fingerprint;
}

std::string LinkPageAddress(const LauncherContext& ctx, const std::string& kind) {
    // Kind "2" gives webRoot + "/weiduan/link.aspx?kinds=2&bv=", followed by verMajor, version and
    // openid.
    return ctx.webRoot + "/weiduan/link.aspx?kinds=" + kind + "&bv=" + ctx.verMajor +
           "&v=" + ctx.version + "&openid=" + ctx.uid.get();
}

std::string StatusPageAddress(const LauncherContext& ctx, const std::string& status) {
    return ctx.webRoot + "/interface/status.aspx?uid=" + ctx.uid.get() + "&msgStatus=" + status +
           "&exef=" + ctx.version + "&v=" + ctx.gameVersion.get() + "&areaID=" + ctx.areaId.get() +
           "&serverID=" + ctx.serverId.get();
}

}  // namespace varkoth
