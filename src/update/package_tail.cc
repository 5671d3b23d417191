/*
 * Fetches a 7-Zip package's start header and its tail (packed header plus end header) by HTTP byte
 * ranges, each pinned to one validator. One RangeFetcher reuses a single curl handle for the
 * successive Get calls, and a fresh Piece collects each range's bytes through OnData.
 * FetchPackageTail reads the start header, finds the end header's range from it and fetches that,
 * then finds the tail's range and fetches any packed part before the end header. Any refused step
 * gives nothing.
 */
#include "update/package_tail.h"

#include <atomic>
#include <memory>

#include "archive/seven_zip_layout.h"
#include "net/byte_range.h"
#include "net/curl_transport.h"
#include "net/request_target.h"

namespace varkoth {

namespace {

// Short: a server that does not answer at once is left to the download's own
// time-outs.
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kNoDataTimeoutSeconds = 10;

struct Piece {
    std::string bytes;
    std::uint64_t expected = 0;
    // The download's count, which the watchdog judges: the tail's bytes are
    // the package's first, so a tail that stalls or trickles is stopped as
    // the download would be.
    std::atomic<std::uint64_t>* downloaded = nullptr;
};

// Curl hands over size*count bytes per call; returning anything other than n fails the transfer,
// so Get then returns nothing.
std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* piece = static_cast<Piece*>(user);
    const std::size_t n = size * count;
    if (piece->bytes.size() + n > piece->expected)
        return CURL_WRITEFUNC_ERROR;  // more than the range asked
    piece->bytes.append(data, n);
    // Counted toward the shared download total as the bytes arrive.
    piece->downloaded->fetch_add(n);
    return n;
}

class RangeFetcher {
  public:
    RangeFetcher(Launcher& launcher, const std::string& address, std::uint64_t length,
                 const std::string& validator)
        : launcher_(launcher),
          handle_(NewTransferHandle()),
          wire_(WireAddress(address)),
          length_(length),
          validator_(validator) {
        CURL* h = handle_.get();
        // With no handle the options are skipped, and every Get returns nothing.
        if (h == nullptr)
            return;
        SetAddress(h, wire_, launcher.ctx.settings.proxy);
        curl_easy_setopt(h, CURLOPT_USERAGENT, launcher.ctx.gameName.c_str());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        SetNoDataTimeout(h, kNoDataTimeoutSeconds);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // The progress callback runs only when NOPROGRESS is off, and StopWithTheRun gets the
        // launcher as its data.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, StopWithTheRun);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &launcher_);
    }

    // Bytes [begin, end) of the package, or nothing.
    std::optional<std::string> Get(std::uint64_t begin, std::uint64_t end) {
        CURL* h = handle_.get();
        if (h == nullptr || end <= begin)
            return std::nullopt;
        Piece piece;
        piece.expected = end - begin;
        piece.downloaded = &launcher_.download.downloadedBytes;
        // HTTP ranges are inclusive: begin 0, end 32 asks for "0-31".
        const std::string range = std::to_string(begin) + "-" + std::to_string(end - 1);
        // With If-Range, a server whose file no longer matches the validator answers 200 with the
        // whole file, which the 206 check rejects.
        CurlSlist headers(curl_slist_append(nullptr, ("If-Range: " + validator_).c_str()));
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &piece);
        const CURLcode rc = curl_easy_perform(h);
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        // Requires a partial answer that is exactly the requested length.
        if (rc != CURLE_OK || code != 206 || piece.bytes.size() != piece.expected)
            return std::nullopt;
        const std::optional<ContentRange> answer =
            ParseContentRange(AnswerHeader(h, "Content-Range"));
        const std::string validator =
            IfRangeValidator(AnswerHeader(h, "ETag"), AnswerHeader(h, "Last-Modified"));
        // The answered range and total length must be exactly those asked, and the validator must
        // be unchanged, so all pieces come from the same file.
        if (!answer || answer->first != begin || answer->last + 1 != end ||
            answer->complete != length_ || validator != validator_)
            return std::nullopt;
        return std::move(piece.bytes);
    }

  private:
    Launcher& launcher_;
    CurlEasy handle_;
    std::string wire_;
    std::uint64_t length_;
    std::string validator_;
};

}  // namespace

std::optional<PackageTail> FetchPackageTail(Launcher& launcher, const std::string& address,
                                            std::uint64_t length, const std::string& validator,
                                            std::uint64_t maxTail) {
    // If-Range needs a validator, and a package no longer than its start header has nothing after
    // it.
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
    // maxTail bounds both the end header and the whole tail held in memory.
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
    // When the packed header starts where the end header does, the tail is just the end header.
    if (tail->begin < header->begin) {
        std::optional<std::string> packed = fetch.Get(tail->begin, header->begin);
        if (!packed)
            return std::nullopt;
        package.tail = std::move(*packed);
    }
    package.tail += *endHeader;
    package.start = std::move(*start);
    // tail holds bytes [tailBegin, length): the packed part, then the end header.
    return package;
}

}  // namespace varkoth
