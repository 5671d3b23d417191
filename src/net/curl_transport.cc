/*
 * Builds every libcurl easy handle with one fixed option set, names a handle's address together
 * with the proxy chosen for its scheme, and reads single headers of the latest answer.
 */
#include "net/curl_transport.h"

#include <mutex>

#include "core/launcher.h"
#include "core/proxy.h"

namespace varkoth {

CurlEasy NewTransferHandle() {
    // Global initialisation once, before the first handle, whichever thread
    // asks first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // A failed curl_easy_init comes back as an empty handle with no options set.
    CurlEasy handle(curl_easy_init());
    if (!handle)
        return handle;
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Allowed protocols are limited for the first address and again for every redirect target.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 also checks that the certificate names the host asked for.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    return handle;
}

void SetAddress(CURL* handle, const std::string& url, const ProxySettings& proxy) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    const std::string scheme = url.starts_with("https://") ? "https" : "http";
    // An empty text is libcurl's "no proxy", which also keeps it from reading
    // the environment itself.
    const std::string chosen = ProxyFor(proxy, scheme);
    // libcurl copies string options, so the local text may go when this returns.
    curl_easy_setopt(handle, CURLOPT_PROXY, chosen.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.noProxy.c_str());
}

std::string AnswerHeader(CURL* handle, const char* name) {
    curl_header* header = nullptr;
    // Index 0 with request -1 reads the first such header of the last answer, after redirects.
    if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        header == nullptr)
        return {};
    return header->value;
}

void SetNoDataTimeout(CURL* handle, long seconds) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With 0 seconds libcurl skips the low-speed check.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
}

bool RunStopped(const Launcher& launcher) {
    return launcher.run.StopRequested() || launcher.ctx.cachesCleared;
}

}  // namespace varkoth
