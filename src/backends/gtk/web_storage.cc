/*
 * Builds the WebKit web context whose website data and caches persist in per-user folders under
 * the XDG data and cache homes. PrivateFolder makes each folder and forces it to mode 0700.
 * MakePersistentWebContext falls back to an ephemeral data manager when either folder cannot be
 * made.
 */
#include "backends/gtk/web_storage.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace varkoth {

namespace {

constexpr const char* kLauncherFolder = "varkoth-launcher";
constexpr const char* kWebFolder = "web";

// base/varkoth-launcher/web, made when missing; each of the launcher's two
// folders is left with mode 0700. Empty when it cannot be made.
std::string PrivateFolder(const char* base) {
    const std::string launcher = std::string(base) + "/" + kLauncherFolder;
    const std::string web = launcher + "/" + kWebFolder;
    // The launcher folder is handled before its web subfolder, so both end up at 0700.
    for (const std::string& folder : {launcher, web}) {
        // Folders that already exist pass g_mkdir_with_parents, and chmod then resets their mode
        // to 0700 as well.
        if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0) {
            std::fprintf(stderr, "varkoth-launcher: the page's data is not kept: %s: %s\n",
                         folder.c_str(), std::strerror(errno));
            return {};
        }
    }
    return web;
}

}  // namespace

WebKitWebContext* MakePersistentWebContext() {
    const std::string data = PrivateFolder(g_get_user_data_dir());
    const std::string cache = PrivateFolder(g_get_user_cache_dir());
    // If either folder is missing, an ephemeral manager keeps nothing on disk and no cookie file
    // is set.
    WebKitWebsiteDataManager* manager =
        data.empty() || cache.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    if (!data.empty() && !cache.empty()) {
        const std::string cookies = data + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    // The context holds its own reference to the manager, so the local one is dropped.
    g_object_unref(manager);
    return context;
}

}  // namespace varkoth
