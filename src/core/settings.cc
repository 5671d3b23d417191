/*
 * From reads every setting through the getenv it is given, so tests can supply their own lookup.
 * Unset or empty variables fall back to the build defaults, and FromEnvironment passes the process
 * environment. Install roots are a colon-separated list. When that list comes out empty, the
 * user's data folder is used and installRootsDefault is set, which lets the install code make that
 * folder.
 */
#include "core/settings.h"

#include <cstdlib>

#include "core/build_settings.h"

namespace varkoth {

namespace {

std::vector<std::string> SplitRoots(const std::string& text) {
    std::vector<std::string> roots;
    std::size_t start = 0;
    // Empty pieces are skipped: "/a::/b:" gives "/a" and "/b", and an empty text gives no roots.
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            roots.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return roots;
}

// The decimal number text holds, or fallback's when it holds none above 0.
std::uint64_t PositiveNumber(const std::string& text, const char* fallback) {
    char* end = nullptr;
    const std::uint64_t value = std::strtoull(text.c_str(), &end, 10);
    // The first-character check rejects the leading spaces and signs that strtoull would accept,
    // and *end rejects trailing text. So "12MB", "-5" and "0" all give the fallback.
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || value == 0)
        return std::strtoull(fallback, nullptr, 10);
    return value;
}

}  // namespace

std::string UserDataFolder(const std::function<const char*(const char*)>& getenv) {
    const char* xdg = getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used. A relative or empty one falls through to HOME; with
    // HOME unset, the result is "/.local/share".
    if (xdg != nullptr && *xdg == '/')
        return xdg;
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
}

Settings Settings::From(const std::function<const char*(const char*)>& getenv) {
    auto pick = [&](const char* name, const char* fallback) {
        const char* v = getenv(name);
        // An empty variable counts as unset, so it never overrides the fallback.
        return std::string(v != nullptr && *v != '\0' ? v : fallback);
    };
    Settings s;
    s.webHost = pick("VARKOTH_WEB_HOST", VARKOTH_DEFAULT_WEB_HOST);
    s.platformPage = pick("VARKOTH_PLATFORM_PAGE", VARKOTH_DEFAULT_PLATFORM_PAGE);
    s.installRoots = SplitRoots(pick("VARKOTH_INSTALL_ROOTS", VARKOTH_DEFAULT_INSTALL_ROOTS));
    if (s.installRoots.empty()) {
        s.installRoots.push_back(UserDataFolder(getenv));
        s.installRootsDefault = true;
    }
    s.gameRunner = pick("VARKOTH_GAME_RUNNER", VARKOTH_DEFAULT_GAME_RUNNER);
    s.fingerprintKey = pick("VARKOTH_FINGERPRINT_KEY", VARKOTH_DEFAULT_FINGERPRINT_KEY);
    s.diskDevRoot = pick("VARKOTH_DISK_DEV_ROOT", "/dev");
    s.diskSysRoot = pick("VARKOTH_DISK_SYS_ROOT", "/sys");
    s.downloadCeiling = std::strtoull(
        pick("VARKOTH_DOWNLOAD_CEILING", VARKOTH_DEFAULT_DOWNLOAD_CEILING).c_str(), nullptr, 10);
    s.downloadRateFloor = std::strtoull(
        pick("VARKOTH_DOWNLOAD_RATE_FLOOR", VARKOTH_DEFAULT_DOWNLOAD_RATE_FLOOR).c_str(), nullptr,
        10);
    s.maxRate =
        std::strtoull(pick("VARKOTH_MAX_RATE", VARKOTH_DEFAULT_MAX_RATE).c_str(), nullptr, 10);
    s.proxy.http = pick("http_proxy", "");
    // The lowercase name wins and the uppercase one is only its fallback; for http, only the
    // lowercase http_proxy is read.
    s.proxy.https = pick("https_proxy", pick("HTTPS_PROXY", "").c_str());
    s.proxy.all = pick("all_proxy", pick("ALL_PROXY", "").c_str());
    s.proxy.noProxy = pick("no_proxy", pick("NO_PROXY", "").c_str());
    s.offlinePage = pick("VARKOTH_OFFLINE_PAGE", VARKOTH_DEFAULT_OFFLINE_PAGE);
    s.manifestKey = pick("VARKOTH_MANIFEST_KEY", VARKOTH_DEFAULT_MANIFEST_KEY);
    s.unpackMemory = PositiveNumber(pick("VARKOTH_UNPACK_MEMORY", VARKOTH_DEFAULT_UNPACK_MEMORY),
                                    VARKOTH_DEFAULT_UNPACK_MEMORY);
    s.unpackWhileDownloading =
        pick("VARKOTH_UNPACK_WHILE_DOWNLOADING", VARKOTH_DEFAULT_UNPACK_WHILE_DOWNLOADING) != "0";
    s.fileLists = pick("VARKOTH_FILE_LISTS", VARKOTH_DEFAULT_FILE_LISTS) == "1";
    return s;
}

Settings Settings::FromEnvironment() {
    return From([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace varkoth
