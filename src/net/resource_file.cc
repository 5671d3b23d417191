#include "net/resource_file.h"

#include "net/curl_transport.h"
#include "net/request_target.h"

namespace varkoth {

namespace {

struct Fetch {
    Launcher& launcher;
    std::size_t limit;
    std::string body;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& fetch = *static_cast<Fetch*>(user);
    std::size_t bytes = size * count;
    if (bytes > fetch.limit - fetch.body.size())
        return CURL_WRITEFUNC_ERROR;
    fetch.body.append(data, bytes);
    return bytes;
}

}  // namespace

std::optional<std::string> FetchResourceFile(Launcher& launcher, const std::string& address,
                                             std::size_t limit, ResourceFileOptions options) {
    launcher.download.downloadedBytes = 0;
    launcher.download.lastSeenBytes = 0;
    CurlEasy handle = NewTransferHandle();
    if (!handle)
        return std::nullopt;
    Fetch fetch{launcher, limit, {}};
    const std::string wire = WireAddress(address);
    CURL* h = handle.get();
    SetAddress(h, wire, launcher.ctx.settings.proxy);
    curl_easy_setopt(h, CURLOPT_USERAGENT, launcher.ctx.gameName.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, options.totalTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &fetch);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, StopWithTheRun);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &launcher);
    if (curl_easy_perform(h) != CURLE_OK)
        return std::nullopt;
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200)
        return std::nullopt;
    return std::move(fetch.body);
}

}  // namespace varkoth
