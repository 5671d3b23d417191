// Every libcurl handle of the launcher comes from here, so every request
// speaks the same safe subset: http and https only, also across redirects
// (at most kMaxRedirects of them), certificates and host names verified for
// https, HTTP/1.1, and no signals (requests run on the UI thread and the
// update worker at once). Every request names its address through SetAddress,
// which also sets the proxy from the settings, so no request reads the
// environment behind the settings' back. Safe from any thread.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "core/settings.h"

namespace varkoth {

inline constexpr long kMaxRedirects = 5;

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A fresh easy handle with the options above; null when libcurl cannot make
// one.
CurlEasy NewTransferHandle();

// The request's address and the proxy for it (core/proxy.h): the proxy of
// the address's scheme, none for hosts no_proxy names. A redirect keeps the
// proxy of the first address; no_proxy is applied to every host.
void SetAddress(CURL* handle, const std::string& url, const ProxySettings& proxy);

// The value of the named header of the latest answer (after redirects);
// empty when it has none.
std::string AnswerHeader(CURL* handle, const char* name);

// Seconds without a single byte received after which a transfer gives up
// (libcurl's low-speed check at one byte per second).
void SetNoDataTimeout(CURL* handle, long seconds);

struct Launcher;

// Whether a transfer of the update run is to end: the run is asked to stop
// (the watchdog) or the caches are being cleared.
bool RunStopped(const Launcher& launcher);

}  // namespace varkoth
