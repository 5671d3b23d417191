#include "net/http_client.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "net/request_target.h"

namespace varkoth {

namespace {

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

// What the callbacks learn about one request.
struct Exchange {
    CURL* handle = nullptr;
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
};

bool StatusFails(long code, const std::string& statusLine) {
    return code >= 400 || statusLine.find("404") != std::string::npos;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        ex.statusLine = line;
        ex.headerBlock = 1;
        ex.headerSeen = true;
        ex.headersComplete = false;
    } else if (line.empty()) {
        ex.headersComplete = true;
        long code = 0;
        curl_easy_getinfo(ex.handle, CURLINFO_RESPONSE_CODE, &code);
        // No redirect follows an error status: judge it before any body.
        if (code >= 400) {
            ex.statusFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return bytes;
    }
    ex.headerBlock += line.size() + 1;
    if (ex.headerBlock > kHeaderBlockBytes) {
        ex.headersTooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    std::size_t bytes = size * count;
    ex.answer.Add(data, bytes);
    if (ex.answerLimit != 0 && ex.answer.text().size() >= ex.answerLimit) {
        ex.limitReached = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// A host goes to libcurl as a host name only: no user name, no path, no
// escapes.
bool UsableHost(const std::string& host) {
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
    Close();
    handle_ = NewTransferHandle();
    if (!handle_) {
        lastError_ = kHttpSessionOrRequest;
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

    CURL* h = handle_.get();
    Exchange ex;
    ex.handle = h;
    ex.answerLimit = options_.answerLimit;
    SetAddress(h, url, options_.proxy);
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Http-connect");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
    SetNoDataTimeout(h, options_.noDataTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);

    CurlSlist headerList;
    std::string headerText = UpToZero(headers);
    for (std::size_t start = 0; start < headerText.size();) {
        std::size_t end = headerText.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = headerText.size();
        if (end > start) {
            std::string line = headerText.substr(start, end - start);
            headerList.reset(curl_slist_append(headerList.release(), line.c_str()));
        }
        start = end + 1;
    }
    if (headerList)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    std::string bodyText = UpToZero(body);
    if (post != 0) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyText.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, bodyText.c_str());
    }

    CURLcode rc = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    bool ended = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && ex.limitReached);

    if (ex.statusFailed || (ended && StatusFails(code, ex.statusLine))) {
        lastError_ = kHttpStatus;
    } else if (ex.headersTooLarge) {
        lastError_ = kHttpHeaders;
    } else if (ended) {
        return std::move(ex.answer.text());
    } else if (!ex.headerSeen) {
        long connects = 0;
        curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
        lastError_ = connects > 0 ? kHttpSend : kHttpConnect;
    } else {
        lastError_ = ex.headersComplete ? kHttpReadBody : kHttpHeaders;
    }
    return {};
}

}  // namespace varkoth
