// Every libcurl handle of the launcher comes from here, so every request
// speaks the same safe subset: http and https only, also across redirects
// (at most kMaxRedirects of them), certificates and host names verified for
// https, HTTP/1.1, and no signals (requests run on the UI thread and the
// update worker at once). Safe from any thread.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace varkoth {

inline constexpr long kMaxRedirects = 5;

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A fresh easy handle with the options above; null when libcurl cannot make
// one.
CurlEasy NewTransferHandle();

// Seconds without a single byte received after which a transfer gives up
// (libcurl's low-speed check at one byte per second).
void SetNoDataTimeout(CURL* handle, long seconds);

}  // namespace varkoth
