/*
 * ProxyFor picks the scheme's proxy, falls back to all_proxy and adds an http scheme where none is
 * given. PlanWebViewProxy turns the same settings into the web view's mode, default proxy,
 * per-scheme overrides and bypass list, and it splits no_proxy with the same splitter.
 */
#include "core/proxy.h"

namespace varkoth {

namespace {

std::string WithScheme(const std::string& uri) {
    if (uri.empty() || uri.find("://") != std::string::npos)
        return uri;
    return "http://" + uri;
}

// The entries of a no_proxy list, trimmed, empty ones left out.
std::vector<std::string> NoProxyEntries(std::string_view list) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    // The <= lets the final piece after the last comma be read, so " a , ,b\t" gives "a" and "b".
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view entry = list.substr(start, end - start);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
            entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
            entry.remove_suffix(1);
        if (!entry.empty())
            entries.emplace_back(entry);
        start = end + 1;
    }
    return entries;
}

bool BypassesAll(const ProxySettings& proxy) {
    for (const std::string& entry : NoProxyEntries(proxy.noProxy))
        if (entry == "*")
            return true;
    return false;
}

}  // namespace

std::string ProxyFor(const ProxySettings& proxy, std::string_view scheme) {
    const std::string& own = scheme == "http"    ? proxy.http
                             : scheme == "https" ? proxy.https
                                                 : proxy.all;
    return WithScheme(own.empty() ? proxy.all : own);
}

WebViewProxy PlanWebViewProxy(const ProxySettings& proxy) {
    WebViewProxy plan;
    if (!proxy.Any())
        return plan;
    if (BypassesAll(proxy)) {
        plan.mode = WebViewProxy::Mode::kNone;
        return plan;
    }
    plan.mode = WebViewProxy::Mode::kCustom;
    plan.defaultUri = WithScheme(proxy.all);
    for (const char* scheme : {"http", "https"}) {
        std::string uri = ProxyFor(proxy, scheme);
        if (!uri.empty() && uri != plan.defaultUri)
            plan.schemes.emplace_back(scheme, uri);
    }
    // The engine reads no_proxy's entry forms (host, .domain, *.domain,
    // address, address range) with the same meaning libcurl gives them.
    plan.ignoreHosts = NoProxyEntries(proxy.noProxy);
    return plan;
}

}  // namespace varkoth
