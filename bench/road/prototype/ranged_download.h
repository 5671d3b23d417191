// A package download in the order an unpacker needs it: the 32-byte start
// header, then the archive's tail (end header and its packed stream), then
// the rest from the front, each with a Range request on one connection and
// If-Range on the first answer's validator, so every piece comes from the
// same file. Bytes are written at their offsets and announced to the
// ArrivedRanges; the MD5 takes them in file order as they are written (the
// tail, which comes early, is held in memory and fed last). A server that
// answers a range with the whole file (200) is taken as it comes: the
// download goes on in plain order and the unpacker simply waits.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "archive/package_arrival.h"
#include "archive/seven_zip_layout.h"
#include "package_size.h"
#include "platform/digest.h"

namespace varkoth::prototype {

struct RangedResult {
    bool ok = false;
    bool ranged = false;  // the server gave ranges (else one plain transfer)
    std::string md5;
    std::uint64_t size = 0;
    std::string failure;
};

class RangedDownload {
  public:
    RangedDownload(std::string url, int fd, ArrivedRanges& arrived, PackageSize& size)
        : url_(std::move(url)), fd_(fd), arrived_(arrived), size_(size), curl_(curl_easy_init()) {}
    RangedDownload(const RangedDownload&) = delete;
    RangedDownload& operator=(const RangedDownload&) = delete;
    ~RangedDownload() { curl_easy_cleanup(curl_); }

    std::atomic<std::uint64_t> written{0};  // for progress and the watchdog

    RangedResult Run() {
        RangedResult result = Fetch();
        size_.Unknown();  // when no answer named it
        arrived_.End(result.ok);
        return result;
    }

  private:
    // One request; bytes go to the file from offset on, through the MD5 when
    // they are the next in file order, else into hold (when given).
    struct Piece {
        RangedDownload* self;
        std::uint64_t offset;
        std::string* hold;
        long status = 0;
        bool failed = false;
    };

    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* piece = static_cast<Piece*>(user);
        RangedDownload& d = *piece->self;
        const std::size_t n = size * count;
        if (piece->status == 0) {
            curl_easy_getinfo(d.curl_, CURLINFO_RESPONSE_CODE, &piece->status);
            curl_off_t length = -1;
            curl_easy_getinfo(d.curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (piece->status == 206 && d.total_ > 0)
                d.size_.Set(d.total_);
            else if (piece->status == 200 && length >= 0)
                d.size_.Set(static_cast<std::uint64_t>(length));
            if (piece->status == 200)
                piece->hold = nullptr;  // the whole file, in order
        }
        if (piece->hold != nullptr)
            piece->hold->append(data, n);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w =
                ::pwrite(d.fd_, data + done, n - done, static_cast<off_t>(piece->offset + done));
            if (w <= 0) {
                piece->failed = true;
                return CURL_WRITEFUNC_ERROR;
            }
            done += static_cast<std::size_t>(w);
        }
        if (piece->hold == nullptr)
            d.md5_.Update({data, n});
        d.arrived_.Add(piece->offset, n);
        piece->offset += n;
        d.written += n;
        return n;
    }

    // GET with an optional range ("a-b"); false on a transport failure.
    bool Get(const std::string& range, Piece& piece) {
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
        curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, 1L << 20);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, OnData);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &piece);
        curl_slist* headers = nullptr;
        if (!validator_.empty())
            headers = curl_slist_append(headers, ("If-Range: " + validator_).c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        const CURLcode rc = curl_easy_perform(curl_);
        curl_slist_free_all(headers);
        if (piece.status == 0)
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &piece.status);
        return rc == CURLE_OK && !piece.failed;
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* d = static_cast<RangedDownload*>(user);
        const std::string line(data, size * count);
        auto value = [&](const char* name) -> std::string {
            const std::size_t n = std::char_traits<char>::length(name);
            if (line.size() <= n || strncasecmp(line.c_str(), name, n) != 0)
                return {};
            std::string v = line.substr(n);
            while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
                v.pop_back();
            while (!v.empty() && v.front() == ' ')
                v.erase(0, 1);
            return v;
        };
        if (std::string etag = value("etag:"); !etag.empty())
            d->validator_ = etag;
        else if (std::string modified = value("last-modified:");
                 !modified.empty() && d->validator_.empty())
            d->validator_ = modified;
        if (std::string range = value("content-range:"); !range.empty()) {
            const std::size_t slash = range.rfind('/');
            if (slash != std::string::npos)
                d->total_ = std::strtoull(range.c_str() + slash + 1, nullptr, 10);
        }
        return size * count;
    }

    RangedResult Plain(RangedResult result, Piece& piece) {
        // The answer to the first range was the whole file: take it as the
        // transfer (its bytes went to the file and the MD5 in order).
        result.ok = piece.status == 200;
        result.size = piece.offset;
        result.md5 = md5_.HexDigest();
        if (!result.ok)
            result.failure = "status " + std::to_string(piece.status);
        return result;
    }

    RangedResult Fetch() {
        RangedResult result;
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
        std::string start;
        Piece head{this, 0, &start};
        if (!Get("0-31", head))
            return result.failure = "start header", result;
        if (head.status != 206)
            return Plain(result, head);
        md5_.Update(start);
        const auto header = EndHeaderRange(start, total_);
        if (!header)
            return result.failure = "no 7z start header", result;
        // The end header first, then (when packed) the stream it comes from.
        std::string endHeader;
        Piece last{this, header->begin, &endHeader};
        if (!Get(std::to_string(header->begin) + "-" + std::to_string(header->end - 1), last) ||
            last.status != 206)
            return result.failure = "end header", result;
        const auto tail = TailRange(endHeader, *header, total_);
        if (!tail)
            return result.failure = "end header unreadable", result;
        std::string packedHeader;
        if (tail->begin < header->begin) {
            Piece packed{this, tail->begin, &packedHeader};
            if (!Get(std::to_string(tail->begin) + "-" + std::to_string(header->begin - 1),
                     packed) ||
                packed.status != 206)
                return result.failure = "packed header", result;
        }
        // The gap between the packed header and the end header (7-Zip
        // leaves none) is fetched with the body.
        const std::uint64_t bodyEnd = tail->begin;
        if (bodyEnd > kSevenZipStartHeaderSize) {
            Piece body{this, kSevenZipStartHeaderSize, nullptr};
            if (!Get(std::to_string(kSevenZipStartHeaderSize) + "-" + std::to_string(bodyEnd - 1),
                     body) ||
                body.status != 206)
                return result.failure = "body", result;
        }
        md5_.Update(packedHeader);
        md5_.Update(endHeader);
        result.ok = true;
        result.ranged = true;
        result.size = total_;
        result.md5 = md5_.HexDigest();
        return result;
    }

    std::string url_;
    int fd_;
    ArrivedRanges& arrived_;
    PackageSize& size_;
    CURL* curl_;
    Digest md5_{DigestKind::kMd5};
    std::string validator_;
    std::uint64_t total_ = 0;
};

}  // namespace varkoth::prototype
