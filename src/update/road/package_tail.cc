#include "update/road/package_tail.h"

#include <memory>

#include "archive/seven_zip_layout.h"
#include "net/byte_range.h"
#include "net/curl_request.h"
#include "net/request_target.h"

namespace varkoth {

namespace {

// Short: a server that does not answer at once is left to the download's own
// time-outs.
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kNoDataTimeoutSeconds = 10;

// Ranged requests of one package on one connection.
class RangeFetcher {
  public:
    RangeFetcher(Launcher& launcher, const std::string& address, std::uint64_t length,
                 const std::string& validator)
        : launcher_(launcher),
          request_(ResourceRequestSetup(launcher, address, kConnectTimeoutSeconds,
                                        kNoDataTimeoutSeconds)),
          length_(length),
          validator_(validator) {
        request_.StopWhen([&launcher] { return RunStopped(launcher); });
    }

    // Bytes [begin, end) of the package, or nothing. They count as the
    // download's (the watchdog judges a tail that stalls or trickles as it
    // judges the download).
    std::optional<std::string> Get(std::uint64_t begin, std::uint64_t end) {
        if (!request_.ok() || end <= begin)
            return std::nullopt;
        std::string bytes;
        const std::uint64_t expected = end - begin;
        request_.OnBody([&](const char* data, std::size_t size) -> std::size_t {
            if (bytes.size() + size > expected)
                return CURL_WRITEFUNC_ERROR;  // more than the range asked
            bytes.append(data, size);
            launcher_.download.downloadedBytes.fetch_add(size);
            return size;
        });
        request_.SetRange(std::to_string(begin) + "-" + std::to_string(end - 1));
        request_.SetHeaders({"If-Range: " + validator_});
        if (request_.Perform() != CURLE_OK || request_.Status() != 206 || bytes.size() != expected)
            return std::nullopt;
        const std::optional<ContentRange> answer =
            ParseContentRange(request_.Header("Content-Range"));
        const std::string validator =
            IfRangeValidator(request_.Header("ETag"), request_.Header("Last-Modified"));
        if (!answer || answer->first != begin || answer->last + 1 != end ||
            answer->complete != length_ || validator != validator_)
            return std::nullopt;
        return bytes;
    }

  private:
    Launcher& launcher_;
    CurlRequest request_;
    std::uint64_t length_;
    std::string validator_;
};

}  // namespace

std::optional<PackageTail> FetchPackageTail(Launcher& launcher, const std::string& address,
                                            std::uint64_t length, const std::string& validator,
                                            std::uint64_t maxTail) {
    if (validator.empty() || length <= kSevenZipStartHeaderSize)
        return std::nullopt;
    RangeFetcher fetch(launcher, address, length, validator);
    PackageTail package;
    package.length = length;
    package.validator = validator;
    std::optional<std::string> start = fetch.Get(0, kSevenZipStartHeaderSize);
    if (!start)
        return std::nullopt;
    const std::optional<ByteRange> header = EndHeaderRange(*start, length);
    if (!header || header->size() > maxTail)
        return std::nullopt;
    std::optional<std::string> endHeader = fetch.Get(header->begin, header->end);
    if (!endHeader)
        return std::nullopt;
    const std::optional<ByteRange> tail = TailRange(*endHeader, *header, length);
    // (7-Zip leaves no gap between the packed header and the end header, and
    // nothing after the end header.)
    if (!tail || tail->size() > maxTail || tail->begin < kSevenZipStartHeaderSize ||
        header->end != length || tail->end != length)
        return std::nullopt;
    package.tailBegin = tail->begin;
    if (tail->begin < header->begin) {
        std::optional<std::string> packed = fetch.Get(tail->begin, header->begin);
        if (!packed)
            return std::nullopt;
        package.tail = std::move(*packed);
    }
    package.tail += *endHeader;
    package.start = std::move(*start);
    return package;
}

}  // namespace varkoth
