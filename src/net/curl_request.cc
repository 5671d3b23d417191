/*
 * Wraps one libcurl easy handle. ResourceRequestSetup fills the settings from the launcher and the
 * constructor applies them; the setters add headers, a range, a body, a header sink and a stop
 * test before Perform runs the transfer. The static callbacks get this object through their data
 * pointer and forward to the stored functions. When no handle could be made, every setter still
 * stores its value but sets no option, and Perform returns CURLE_FAILED_INIT.
 */
#include "net/curl_request.h"

#include "core/launcher.h"
#include "net/request_target.h"

namespace varkoth {

RequestSetup ResourceRequestSetup(const Launcher& launcher, const std::string& address,
                                  long connectTimeoutSeconds, long noDataTimeoutSeconds,
                                  long totalTimeoutSeconds) {
    RequestSetup setup;
    setup.address = WireAddress(address);
    setup.proxy = launcher.ctx.settings.proxy;
    setup.userAgent = launcher.ctx.gameName;
    setup.connectTimeoutSeconds = connectTimeoutSeconds;
    setup.noDataTimeoutSeconds = noDataTimeoutSeconds;
    setup.totalTimeoutSeconds = totalTimeoutSeconds;
    return setup;
}

CurlRequest::CurlRequest(const RequestSetup& setup) : handle_(NewTransferHandle()) {
    CURL* h = handle_.get();
    if (h == nullptr)
        return;
    SetAddress(h, setup.address, setup.proxy);
    curl_easy_setopt(h, CURLOPT_USERAGENT, setup.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, setup.connectTimeoutSeconds);
    // A zero or negative value leaves libcurl's default in place.
    if (setup.noDataTimeoutSeconds > 0)
        SetNoDataTimeout(h, setup.noDataTimeoutSeconds);
    if (setup.totalTimeoutSeconds > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT, setup.totalTimeoutSeconds);
    if (setup.bufferBytes > 0)
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, setup.bufferBytes);
    if (setup.pathAsIs)
        curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    // Keeps the headers of a proxy's CONNECT answer away from the header callback.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Body);
    // libcurl holds this raw pointer, so the object must stay at its address until the transfer
    // ends.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
}

void CurlRequest::OnHeader(HeaderSink sink) {
    header_ = std::move(sink);
    if (!ok())
        return;
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERFUNCTION, HeaderLine);
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERDATA, this);
}

void CurlRequest::StopWhen(StopTest test) {
    stop_ = std::move(test);
    if (!ok())
        return;
    curl_easy_setopt(handle_.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_.get(), CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(handle_.get(), CURLOPT_XFERINFODATA, this);
}

void CurlRequest::SetRange(std::string range) {
    range_ = std::move(range);
    if (!ok())
        return;
    // An empty range passes a null pointer, which clears any earlier range.
    curl_easy_setopt(handle_.get(), CURLOPT_RANGE, range_.empty() ? nullptr : range_.c_str());
}

void CurlRequest::SetHeaders(const std::vector<std::string>& lines) {
    CurlSlist list;
    for (const std::string& line : lines)
        list.reset(curl_slist_append(list.release(), line.c_str()));
    headers_ = std::move(list);
    if (ok())
        curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, headers_.get());
}

void CurlRequest::SetPost(std::string body) {
    post_ = std::move(body);
    if (!ok())
        return;
    // With the size given, libcurl does not measure the body with strlen, so NUL bytes are sent.
    // post_ must outlive Perform, since libcurl uses this pointer without copying.
    curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(post_.size()));
    curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDS, post_.c_str());
}

CURLcode CurlRequest::Perform() {
    return ok() ? curl_easy_perform(handle_.get()) : CURLE_FAILED_INIT;
}

long CurlRequest::Status() const {
    long code = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string CurlRequest::Header(const char* name) const {
    return AnswerHeader(handle_.get(), name);
}

std::optional<std::uint64_t> CurlRequest::ContentLength() const {
    curl_off_t announced = -1;
    curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // libcurl reports -1 when no length was announced; a length of zero is treated as none as
    // well.
    if (announced <= 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(announced);
}

bool CurlRequest::Connected() const {
    long connects = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_NUM_CONNECTS, &connects);
    return connects > 0;
}

std::size_t CurlRequest::Body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& request = *static_cast<CurlRequest*>(self);
    const std::size_t bytes = size * count;
    // Without a body function the bytes are accepted and dropped. A function that returns fewer
    // bytes makes libcurl end the transfer with a write error.
    return request.body_ ? request.body_(data, bytes) : bytes;
}

std::size_t CurlRequest::HeaderLine(char* data, std::size_t size, std::size_t count, void* self) {
    auto& request = *static_cast<CurlRequest*>(self);
    const std::size_t bytes = size * count;
    return request.header_({data, bytes}) ? bytes : 0;
}

int CurlRequest::Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return aborts the transfer. Setting CURLOPT_NOPROGRESS to 0 in StopWhen is what
    // makes libcurl call this.
    return static_cast<CurlRequest*>(self)->stop_() ? 1 : 0;
}

}  // namespace varkoth
