// Deployment settings: the values an operator sets for a deployment. Each has
// a build default (CMake cache variable) and an environment override of the
// same name. Read once at start-up; a value, freely copied.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varkoth {

// The standard proxy variables, read as libcurl reads them: http_proxy only
// in lower case (the upper-case form is the HTTP_PROXY header of CGI
// programs), the others in lower case first, then upper case. Empty: not set.
struct ProxySettings {
    std::string http = {};     // http_proxy
    std::string https = {};    // https_proxy, HTTPS_PROXY
    std::string all = {};      // all_proxy, ALL_PROXY: for schemes without their own
    std::string noProxy = {};  // no_proxy, NO_PROXY: comma-separated hosts, domains, addresses

    bool Any() const { return !http.empty() || !https.empty() || !all.empty(); }
};

struct Settings {
    std::string webHost;       // VARKOTH_WEB_HOST: host[:port] of the web service
    std::string platformPage;  // VARKOTH_PLATFORM_PAGE: whole address of the platform page
    std::vector<std::string> installRoots;  // VARKOTH_INSTALL_ROOTS: ':'-separated, probe order
    bool installRootsDefault = false;       // no roots configured: the user's data folder
    std::string gameRunner;                 // VARKOTH_GAME_RUNNER: runner of Windows executables
    std::string fingerprintKey;             // VARKOTH_FINGERPRINT_KEY: 8-character check constant
    std::string diskDevRoot;                // VARKOTH_DISK_DEV_ROOT: devices of the disk probes
    std::string diskSysRoot;                // VARKOTH_DISK_SYS_ROOT: sysfs of the disk probes
    std::uint64_t downloadCeiling = 0;      // VARKOTH_DOWNLOAD_CEILING: most bytes of a download
    std::uint64_t downloadRateFloor = 0;    // VARKOTH_DOWNLOAD_RATE_FLOOR: bytes/s over a minute
    std::string offlinePage;  // VARKOTH_OFFLINE_PAGE: the operator's offline page (empty: built-in)
    // VARKOTH_MANIFEST_KEY: base64 Ed25519 public keys, ','-separated, that
    // sign the package lists; empty: packages are not signed.
    std::string manifestKey;
    // VARKOTH_UNPACK_MEMORY: address space of the package unpacker, bytes (a
    // value that is no positive number gives the build default)
    std::uint64_t unpackMemory = 0;
    // VARKOTH_UNPACK_WHILE_DOWNLOADING: "0" turns off unpacking a large full
    // package while it downloads (and with it the ranged requests for its
    // tail on a second connection); anything else leaves it on.
    bool unpackWhileDownloading = true;
    // VARKOTH_FILE_LISTS: "1" when the operator ships a file list beside each
    // full package (update/road/installed_list.h); anything else: none is asked for.
    bool fileLists = false;
    std::uint64_t maxRate = 0;  // VARKOTH_MAX_RATE: package download bytes per second, 0: no cap
    ProxySettings proxy;        // the standard proxy variables, for every request

    // Build defaults overridden by the environment as getenv reports it.
    static Settings FromEnvironment();
    // The same with an injected environment lookup (nullptr: not set).
    static Settings From(const std::function<const char*(const char*)>& getenv);
};

// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share.
std::string UserDataFolder(const std::function<const char*(const char*)>& getenv);

}  // namespace varkoth
