/*
 * Alternates the two resource addresses: index 1 yields resHost2, any other value resHost1; unless
 * keep, the index flips afterwards.
 */
#include "update/sources/resource_address.h"

namespace varkoth {

std::string NextResourceAddress(Launcher& launcher, bool keep) {
    LauncherContext& ctx = launcher.ctx;
    ctx.updateActive = true;
    if (ctx.resHostIndex == 1) {
        if (!keep)
            ctx.resHostIndex = 0;
        return ctx.resHost2.get();
    }
    if (!keep)
        ctx.resHostIndex = 1;
    return ctx.resHost1.get();
}

}  // namespace varkoth
