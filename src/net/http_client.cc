/*
 * Makes one HTTP request per call to HttpClient::Request. The address is split by SplitAddress,
 * its host is checked with libcurl's URL parser, and a CurlRequest is built from HttpOptions.
 * Exchange gathers the callbacks: header lines track the latest response's status and header block
 * size and can abort the transfer. Body bytes go through ChunkedText. After Perform, Request turns
 * what Exchange saw and libcurl's result into one HttpInterfaceError, tested in a fixed order, or
 * returns the gathered text.
 */
#include "net/http_client.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "net/curl_request.h"
#include "net/request_target.h"

namespace varkoth {

namespace {

// Chunk borders are counted from the start of the body, whatever sizes libcurl delivers in.
constexpr std::size_t kChunkBytes = 4096;
// The raw header block (each line ended by a zero byte, the block by one
// more) must fit the 4096-byte header buffer.
constexpr std::size_t kHeaderBlockBytes = 4096;

// The answer as the launcher has always read it: in 4096-byte chunks, each
// taken as text up to its first zero byte.
class ChunkedText {
  public:
    void Add(const char* data, std::size_t size) {
        while (size > 0) {
            // Example: at offset_ 4000, a 200-byte delivery is taken as 96 bytes ending the chunk
            // and 104 starting the next. A zero byte sets cut_, which skips the rest of that chunk
            // even across later deliveries.
            std::size_t take = std::min(size, kChunkBytes - offset_);
            if (!cut_) {
                const void* zero = std::memchr(data, 0, take);
                std::size_t keep =
                    zero != nullptr
                        ? static_cast<std::size_t>(static_cast<const char*>(zero) - data)
                        : take;
                text_.append(data, keep);
                cut_ = zero != nullptr;
            }
            offset_ += take;
            data += take;
            size -= take;
            if (offset_ == kChunkBytes) {
                offset_ = 0;
                cut_ = false;
            }
        }
    }
    std::string& text() { return text_; }

  private:
    std::string text_;
    std::size_t offset_ = 0;  // position inside the current chunk
    bool cut_ = false;        // a zero byte ended the current chunk's text
};

// What the sinks learn about one request.
struct Exchange {
    CurlRequest* request = nullptr;
    std::size_t answerLimit = 0;
    ChunkedText answer;
    bool limitReached = false;
    // Of the latest response (a redirect starts a new one).
    std::string statusLine;
    std::size_t headerBlock = 0;
    bool headerSeen = false;
    bool headersComplete = false;
    bool headersTooLarge = false;
    bool statusFailed = false;

    bool OnHeader(std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            statusLine = line;
            // A new status line restarts the count at 1, the block's closing zero byte. Each line
            // then adds its length plus its own zero byte, so "HTTP/1.1 200 OK" makes 17.
            headerBlock = 1;
            headerSeen = true;
            headersComplete = false;
        } else if (line.empty()) {
            headersComplete = true;
            // No redirect follows an error status: judge it before any body.
            statusFailed = request->Status() >= 400;
            return !statusFailed;
        }
        headerBlock += line.size() + 1;
        headersTooLarge = headerBlock > kHeaderBlockBytes;
        return !headersTooLarge;
    }

    std::size_t OnBody(const char* data, std::size_t bytes) {
        answer.Add(data, bytes);
        // The limit is checked against the kept text, not the raw bytes. Request takes the
        // resulting CURLE_WRITE_ERROR, with limitReached set, as a normal end.
        if (answerLimit != 0 && answer.text().size() >= answerLimit) {
            limitReached = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return bytes;
    }
};

bool StatusFails(long code, const std::string& statusLine) {
    // Any "404" in the status line counts, even with a code below 400.
    return code >= 400 || statusLine.find("404") != std::string::npos;
}

// A host goes to libcurl as a host name only: no user name, no path, no
// escapes.
bool UsableHost(const std::string& host) {
    // A '%' is refused before parsing, so no escaped host reaches libcurl.
    if (host.empty() || host.find('%') != std::string::npos)
        return false;
    CURLU* url = curl_url();
    if (url == nullptr)
        return false;
    bool ok = curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(url);
    return ok;
}

std::string UpToZero(const std::string& text) {
    // Cuts at the first zero byte, as strlen reads the text.
    return text.substr(0, std::strlen(text.c_str()));
}

}  // namespace

AddressParts SplitAddress(const std::string& address) {
    AddressParts parts;
    std::string rest = address;
    if (std::size_t scheme = rest.find("http://"); scheme != std::string::npos)
        rest.erase(0, scheme + 7);
    std::size_t slash = rest.find('/');
    parts.host = rest.substr(0, slash);
    if (std::size_t colon = parts.host.find(':'); colon != std::string::npos) {
        long port = std::strtol(parts.host.c_str() + colon + 1, nullptr, 10);
        // A value above 65535 keeps its low 16 bits, so 70000 becomes 4464.
        parts.port = static_cast<std::uint16_t>(static_cast<unsigned long>(port));
        parts.host.erase(colon);
    }
    if (slash != std::string::npos)
        parts.page = rest.substr(slash);
    return parts;
}

std::string HttpClient::Request(const std::string& address, int post, const std::string& headers,
                                const std::string& body) {
    if (address.empty()) {
        lastError_ = kHttpEmptyAddress;
        return {};
    }
    AddressParts parts = SplitAddress(address);
    if (!UsableHost(parts.host)) {
        lastError_ = kHttpConnect;
        return {};
    }

    // Port 0 asks for the service's default port, as it always did.
    std::string url = "http://" + parts.host;
    if (parts.port != 0)
        url += ":" + std::to_string(parts.port);
    url += parts.page.empty() ? std::string("/") : EncodeRequestTarget(parts.page);

    RequestSetup setup;
    setup.address = url;
    setup.proxy = options_.proxy;
    setup.userAgent = "Http-connect";
    setup.connectTimeoutSeconds = options_.connectTimeoutSeconds;
    setup.noDataTimeoutSeconds = options_.noDataTimeoutSeconds;
    setup.pathAsIs = true;
    CurlRequest request(setup);
    if (!request.ok()) {
        lastError_ = kHttpSessionOrRequest;
        return {};
    }
    // ex lives on the stack and the callbacks hold it by reference; Perform returns before it
    // ends.
    Exchange ex;
    ex.request = &request;
    ex.answerLimit = options_.answerLimit;
    request.OnHeader([&ex](std::string_view line) { return ex.OnHeader(line); });
    request.OnBody([&ex](const char* data, std::size_t size) { return ex.OnBody(data, size); });

    std::vector<std::string> headerLines;
    std::string headerText = UpToZero(headers);
    // Splits on CR or LF and skips empty pieces: "A: 1\r\nB: 2" gives two lines.
    for (std::size_t start = 0; start < headerText.size();) {
        std::size_t end = headerText.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = headerText.size();
        if (end > start)
            headerLines.push_back(headerText.substr(start, end - start));
        start = end + 1;
    }
    if (!headerLines.empty())
        request.SetHeaders(headerLines);
    if (post != 0)
        request.SetPost(UpToZero(body));

    const CURLcode rc = request.Perform();
    const long code = request.Status();
    bool ended = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && ex.limitReached);

    // A failed status is tested first, so it wins over the body that its abort cut short.
    if (ex.statusFailed || (ended && StatusFails(code, ex.statusLine))) {
        lastError_ = kHttpStatus;
    } else if (ex.headersTooLarge) {
        lastError_ = kHttpHeaders;
    } else if (ended) {
        return std::move(ex.answer.text());
    } else if (!ex.headerSeen) {
        // No status line at all: Connected tells a failed connection from a sent request that got
        // no answer.
        lastError_ = request.Connected() ? kHttpSend : kHttpConnect;
    } else {
        // Headers that ended mean the body broke off; otherwise they broke off themselves.
        lastError_ = ex.headersComplete ? kHttpReadBody : kHttpHeaders;
    }
    return {};
}

}  // namespace varkoth
