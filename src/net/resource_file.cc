/*
 * Fetches a small resource file whole into memory with a CurlRequest. It clears the download byte
 * counters first, collects the body up to limit, and fails on any transfer error or a status other
 * than 200.
 */
#include "net/resource_file.h"

#include "net/curl_request.h"
#include "net/request_target.h"

namespace varkoth {

std::optional<std::string> FetchResourceFile(Launcher& launcher, const std::string& address,
                                             std::size_t limit, ResourceFileOptions options) {
    launcher.download.downloadedBytes = 0;
    launcher.download.lastSeenBytes = 0;
    CurlRequest request(ResourceRequestSetup(launcher, address, options.connectTimeoutSeconds, 0,
                                             options.totalTimeoutSeconds));
    if (!request.ok())
        return std::nullopt;
    std::string body;
    request.OnBody([&](const char* data, std::size_t size) -> std::size_t {
        // Comparing size with the room left keeps body.size() + size from overflowing.
        // CURL_WRITEFUNC_ERROR makes libcurl abort the transfer, so Perform then fails.
        if (size > limit - body.size())
            return CURL_WRITEFUNC_ERROR;
        body.append(data, size);
        return size;
    });
    // The stop check lets a watchdog or cache clearing end the request early, and Perform then
    // reports failure.
    request.StopWhen([&launcher] { return RunStopped(launcher); });
    if (request.Perform() != CURLE_OK || request.Status() != 200)
        return std::nullopt;
    return body;
}

}  // namespace varkoth
