#include "window/operator_origin.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace varkoth {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Any libcurl error or missing part yields an empty string, so callers treat an absent part and an
// empty one alike. The libcurl-allocated text is released with curl_free after copying.
std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr)
        return {};
    std::string value = text;
    curl_free(text);
    return value;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

using Url = std::unique_ptr<CURLU, UrlDeleter>;

// The parsed address when it is an http or https one.
Url WebUrl(const std::string& address) {
    Url url(curl_url());
    // Flags 0 means no scheme is guessed, so an address without a scheme fails to parse here.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return nullptr;
    std::string scheme = Lower(Part(url.get(), CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https")
        return nullptr;
    return url;
}

}  // namespace

std::string OriginOf(const std::string& address) {
    Url url = WebUrl(address);
    if (!url)
        return {};
    std::string scheme = Lower(Part(url.get(), CURLUPART_SCHEME));
    std::string host = Lower(Part(url.get(), CURLUPART_HOST));
    // An address without a host never has an origin, even with an accepted scheme.
    if (host.empty())
        return {};
    std::string origin = scheme + "://" + host;
    std::string port = Part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    if (!port.empty())
        origin += ":" + port;
    return origin;
}

std::string PathOf(const std::string& address) {
    Url url = WebUrl(address);
    return url ? Part(url.get(), CURLUPART_PATH) : std::string();
}

std::vector<std::string> OperatorOrigins(const LauncherContext& ctx) {
    std::vector<std::string> origins;
    for (const std::string& address : {ctx.webRoot, ctx.platformPage}) {
        std::string origin = OriginOf(address);
        // When webRoot and platformPage share an origin, the list holds it once; an address
        // without an origin adds nothing.
        if (!origin.empty() && std::find(origins.begin(), origins.end(), origin) == origins.end())
            origins.push_back(origin);
    }
    return origins;
}

bool IsOperatorAddress(const LauncherContext& ctx, const std::string& address) {
    std::string origin = OriginOf(address);
    // An address without an origin never matches, even when the list is empty.
    if (origin.empty())
        return false;
    std::vector<std::string> allowed = OperatorOrigins(ctx);
    return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

}  // namespace varkoth
