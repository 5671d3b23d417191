// One request of the launcher, set up the one way every request is: a
// libcurl easy handle of curl_transport's safe subset (http and https only,
// certificates verified, at most kMaxRedirects redirects, no signals), its
// address and the settings' proxy for it, the user agent, the time-outs,
// and the caller's sinks for the body and the header lines and its test of
// whether to stop. A proxy's answer to CONNECT never reaches the sinks: it
// is no answer of the server. The downloads, the resource files, the package tail and
// the web-service requests all go through it. One thread at a time.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "net/curl_transport.h"

namespace varkoth {

struct RequestSetup {
    std::string address;  // sent as it stands (WireAddress makes a page's address sendable)
    ProxySettings proxy;
    std::string userAgent;
    long connectTimeoutSeconds = 20;
    long noDataTimeoutSeconds = 0;  // no byte for this long ends it; 0: no limit
    long totalTimeoutSeconds = 0;   // the whole request; 0: no limit
    long bufferBytes = 0;           // most body bytes handed over at once; 0: libcurl's
    bool pathAsIs = false;          // the path is sent without "." and ".." folded
};

struct Launcher;

// A request of the update run to the resource server: address made sendable
// (WireAddress), the settings' proxy, the game's name as user agent, and the
// time-outs given.
RequestSetup ResourceRequestSetup(const Launcher& launcher, const std::string& address,
                                  long connectTimeoutSeconds, long noDataTimeoutSeconds = 0,
                                  long totalTimeoutSeconds = 0);

class CurlRequest {
  public:
    // Body bytes as they come: how many were taken (fewer, or
    // CURL_WRITEFUNC_ERROR, end the transfer).
    using BodySink = std::function<std::size_t(const char* data, std::size_t size)>;
    // One header line at a time, with its line end; false ends the transfer.
    using HeaderSink = std::function<bool(std::string_view line)>;
    // Asked about once a second and while bytes come; true ends the transfer.
    using StopTest = std::function<bool()>;

    explicit CurlRequest(const RequestSetup& setup);
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    // False when libcurl could make no handle: the request cannot be sent.
    bool ok() const { return handle_ != nullptr; }

    void OnBody(BodySink sink) { body_ = std::move(sink); }
    void OnHeader(HeaderSink sink);
    void StopWhen(StopTest test);
    // "first-last" or "first-" of the next transfer; empty: the whole.
    void SetRange(std::string range);
    // Extra request header lines ("Name: value") of the next transfer.
    void SetHeaders(const std::vector<std::string>& lines);
    // Sends the body with POST instead of a GET.
    void SetPost(std::string body);

    // Sends the request and reads the answer into the sinks.
    CURLcode Perform();
    // The latest answer's status (after redirects); 0 before any.
    long Status() const;
    // The named header of the latest answer; empty when it has none.
    std::string Header(const char* name) const;
    // The latest answer's Content-Length; nothing without one (or with 0).
    std::optional<std::uint64_t> ContentLength() const;
    // Whether the latest transfer got as far as a connection.
    bool Connected() const;

  private:
    static std::size_t Body(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t HeaderLine(char* data, std::size_t size, std::size_t count, void* self);
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    CurlEasy handle_;
    BodySink body_;
    HeaderSink header_;
    StopTest stop_;
    std::string range_;
    CurlSlist headers_;
    std::string post_;
};

}  // namespace varkoth
