// HttpClient: one plain HTTP request over libcurl, one client (and one
// connection) per request, created on the caller's stack; each request is
// its own CurlRequest, whose connection ends with it. Request never
// throws: every failure is recorded as an HttpInterfaceError and yields an
// empty text. Addresses are split by the launcher's own rule (SplitAddress),
// which speaks http only; redirects may lead to https.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings.h"

namespace varkoth {

enum HttpInterfaceError : std::int32_t {
    kHttpNoError = 0,
    kHttpSessionOrRequest = 1,  // no transfer handle could be made
    kHttpConnect = 2,           // bad or empty host, no connection to it
    kHttpSend = 3,              // connected, but the request found no answer
    kHttpHeaders = 4,           // answer headers broken off or over 4096 bytes
    kHttpStatus = 5,            // status line holding "404", or any status of 400 and above
    kHttpReadBody = 6,          // the body broke off (short, reset, or no data for too long)
    kHttpEmptyAddress = 14,
};

// The parts an address splits into: host, page ("/..." with the query, or
// empty) and port (80 unless the host names one).
struct AddressParts {
    std::string host;
    std::string page;
    std::uint16_t port = 80;
    bool operator==(const AddressParts&) const = default;
};

// Everything up to and including the first "http://" is dropped; the host
// runs to the first '/', the page from there to the end. A ':' in the host
// starts the port, read as C's atoi reads it (so "x:abc" gives port 0).
AddressParts SplitAddress(const std::string& address);

struct HttpOptions {
    long connectTimeoutSeconds = 30;
    long noDataTimeoutSeconds = 30;  // no byte at all for this long ends the request
    // Stop reading once the answer holds this many bytes (0: read it all);
    // the text so far is returned without an error.
    std::size_t answerLimit = 0;
    ProxySettings proxy = {};  // none unless given
};

class HttpClient {
  public:
    explicit HttpClient(HttpOptions options = {}) : options_(options) {}

    // post non-zero: POST with body; else GET. headers: "Name: value" lines
    // separated by CR LF. Header and body count up to their first zero byte.
    // Returns the answer body; a zero byte cuts the rest of its 4096-byte
    // chunk.
    std::string Request(const std::string& address, int post, const std::string& headers,
                        const std::string& body);
    // The failure of the last failed request (never cleared by a success).
    HttpInterfaceError LastError() const { return lastError_; }

  private:
    HttpOptions options_;
    HttpInterfaceError lastError_ = kHttpNoError;
};

}  // namespace varkoth
