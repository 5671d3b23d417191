#include "resource_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <httplib.h>

namespace varkoth::devserver {

namespace {

constexpr std::size_t kPiece = 16 * 1024;
constexpr auto kStallLimit = std::chrono::seconds(60);

bool IsPackage(const std::string& name) {
    return name.ends_with(".7z") || name.ends_with(".vkd");
}

// The validators a static file server gives a file: an ETag of its time and
// size (nginx's form) and its time as an HTTP date.
std::string ETagOf(const struct stat& st) {
    char text[64];
    std::snprintf(text, sizeof text, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_mtime),
                  static_cast<unsigned long long>(st.st_size));
    return text;
}

std::string HttpDate(std::time_t time) {
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

bool PackageFiles::IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void PackageFiles::Serve(const httplib::Request& req, const std::string& version,
                         const std::string& name, httplib::Response& res,
                         const std::atomic<bool>& stopping) {
    if (folder_.empty() || !IsPlainName(version) || !IsPlainName(name)) {
        res.status = 404;
        return;
    }
    std::string path = folder_ + "/version/" + version + "/" + name;
    auto file = std::make_shared<OpenFile>();
    file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        res.status = 404;
        return;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    const std::string etag = ETagOf(st);
    const std::string modified = HttpDate(st.st_mtime);
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", modified);
    if (req.has_header("Range") && req.has_header("If-Range")) {
        const std::string wanted = req.get_header_value("If-Range");
        if (wanted != etag && wanted != modified) {
            // Another version of the file: all of it. cpp-httplib cuts any
            // answer to the request's ranges, so the ranges go (the request
            // is the server's own object, handed to handlers as const).
            const_cast<httplib::Request&>(req).ranges.clear();
        }
    }
    // Without this, cpp-httplib would answer 206 with a length that wrapped
    // below zero.
    for (const auto& [first, last] : req.ranges) {
        const bool suffix = first < 0;  // "-N": the last N bytes
        if ((suffix && (last <= 0 || size == 0)) ||
            (!suffix && (static_cast<std::size_t>(first) >= size || (last >= 0 && last < first)))) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
    }
    const int served = IsPackage(name) ? packagesServed_.fetch_add(1) : INT_MAX;
    bool stall = served < stallDownloads_;
    // The byte in the middle of a tampered package goes out changed.
    std::size_t tamperAt = served < tamperedDownloads_ ? size / 2 : SIZE_MAX;
    // A stalled download sends 3% of the file (at least one byte) and then
    // nothing more, so the launcher has seen bytes arrive before they stop.
    std::size_t stallAt = stall ? std::max<std::size_t>(1, size * 3 / 100) : size;
    std::int64_t rate = rate_;
    auto started = std::chrono::steady_clock::now();
    // A ranged answer starts at its first offset: the rate counts from there.
    auto first = std::make_shared<std::optional<std::size_t>>();
    const std::string type =
        IsPackage(name) ? "application/x-7z-compressed" : "text/plain; charset=utf-8";
    res.set_content_provider(
        size, type,
        [file, size, stallAt, tamperAt, rate, started, first, &stopping](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (!*first) {
                *first = offset;
            }
            if (offset >= stallAt) {
                auto held = std::chrono::steady_clock::now();
                while (!stopping && std::chrono::steady_clock::now() - held < kStallLimit) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                return false;  // drop the connection
            }
            std::size_t want = std::min({length, kPiece, stallAt - offset, size - offset});
            std::vector<char> buf(want);
            ssize_t got = ::pread(file->fd, buf.data(), want, static_cast<off_t>(offset));
            if (got <= 0) {
                return false;
            }
            if (tamperAt >= offset && tamperAt - offset < static_cast<std::size_t>(got)) {
                buf[tamperAt - offset] ^= 0x01;
            }
            if (!sink.write(buf.data(), static_cast<std::size_t>(got))) {
                return false;
            }
            if (rate > 0) {
                auto due = started + std::chrono::microseconds(
                                         (static_cast<std::int64_t>(offset - **first) + got) *
                                         1000000 / rate);
                while (!stopping && std::chrono::steady_clock::now() < due) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            return !stopping;
        });
}

std::string NewestVersion(const std::string& packages) {
    std::error_code ec;
    std::string newest;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(packages) / "version", ec)) {
        if (!entry.is_directory()) {
            continue;
        }
        std::string name = entry.path().filename().string();
        if (newest.empty() || ::strverscmp(name.c_str(), newest.c_str()) > 0) {
            newest = name;
        }
    }
    return newest;
}

}  // namespace varkoth::devserver
