#include "net/download.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "net/curl_transport.h"
#include "net/digest_sink.h"
#include "net/request_target.h"
#include "platform/file_io.h"
#include "webbridge/progress.h"

namespace varkoth {

namespace {

enum class Stop {
    kNone,
    kStatus,      // journaled: status other than 200
    kCreateFile,  // journaled: file could not be created
    kRunFlag,     // runFlag "0": ends with 1
    kWatchdog,    // the watchdog stopped the run: ends with 0, the run prompts
    kTooLarge,    // journaled: announced length over the ceiling
    kBroken,      // longer than announced, over the ceiling, write error
};

// One download: the state its libcurl callbacks share.
struct Transfer {
    Transfer(Launcher& l, const std::string& p, const DownloadOptions& o, CURL* h)
        : launcher(l), path(p), options(o), handle(h) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    Launcher& launcher;
    const std::string& path;
    const DownloadOptions& options;
    CURL* handle;
    int fd = -1;
    bool begun = false;        // the final answer arrived and was judged
    bool sawLocation = false;  // the answer being read names a redirect target
    std::uint64_t total = 0;
    std::optional<std::uint64_t> length;  // announced, non-zero
    std::uint64_t limit = 0;              // the length, or the ceiling
    int lastPercent = -10000;
    Stop stop = Stop::kNone;

    ~Transfer() {
        if (fd >= 0)
            ::close(fd);
    }

    void SendPercent(int percent) {
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        if (options.progress) {
            options.progress(percent);
            return;
        }
        Launcher& l = launcher;
        l.platform.ui.Invoke([&l, percent] { ProgressMessage(l, percent); });
    }

    // The answer's headers are in: status test, folders, file, length.
    bool Begin() {
        begun = true;
        launcher.WriteJournal("Connect to the resource server successfully!");
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        if (code != 200) {
            launcher.WriteJournal("Resource status is Error, stop downloading!");
            stop = Stop::kStatus;
            return false;
        }
        launcher.WriteJournal("Resource status is ok!");
        // Never more than the ceiling, also when the server announces it:
        // refused before the file is made.
        curl_off_t announced = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0)
            length = static_cast<std::uint64_t>(announced);
        if (length && *length > launcher.ctx.settings.downloadCeiling) {
            launcher.WriteJournal("Resource too large, stop downloading!" +
                                  std::to_string(*length));
            stop = Stop::kTooLarge;
            return false;
        }
        limit = length ? *length : launcher.ctx.settings.downloadCeiling;
        MakeFolders(path);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            launcher.WriteJournal("Failed to create file " + path);
            stop = Stop::kCreateFile;
            return false;
        }
        launcher.download.downloadedBytes = 0;
        launcher.download.lastSeenBytes = 0;
        if (options.digests != nullptr)
            options.digests->Reset();
        return true;
    }

    // One header line of an answer. The final answer's headers are judged
    // as soon as they end, before any of its body arrives; an interim answer
    // (1xx) and a redirect that libcurl follows are not the final answer.
    std::size_t OnHeader(std::string_view line) {
        if (line.starts_with("HTTP/")) {
            sawLocation = false;
        } else if (line.size() >= 9 && ::strncasecmp(line.data(), "location:", 9) == 0) {
            sawLocation = true;
        } else if ((line == "\r\n" || line == "\n") && !begun) {
            long code = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
            const bool interim = code >= 100 && code < 200;
            const bool followed = code >= 300 && code < 400 && sawLocation;
            if (!interim && !followed && !Begin())
                return 0;  // ends the transfer
        }
        return line.size();
    }

    std::size_t OnData(const char* data, std::size_t size) {
        if (!begun && !Begin())
            return CURL_WRITEFUNC_ERROR;
        if (launcher.ctx.runFlag == "0") {
            stop = Stop::kRunFlag;
            return CURL_WRITEFUNC_ERROR;
        }
        // Never more than announced (a chunked body is not held to its
        // Content-Length by libcurl), never past the ceiling without one.
        if (size > limit - total || !WriteAll(fd, {data, size})) {
            stop = Stop::kBroken;
            return CURL_WRITEFUNC_ERROR;
        }
        if (options.digests != nullptr)
            options.digests->Update({data, size});
        total += size;
        launcher.download.downloadedBytes = total;
        SendPercent(length ? DownloadPercent(total, *length) : 0);
        return size;
    }

    // About once a second and with every chunk, also while nothing arrives.
    bool ShouldStop() {
        if (launcher.run.stopRequested) {
            stop = Stop::kWatchdog;
            return true;
        }
        if (launcher.ctx.runFlag == "0") {
            stop = Stop::kRunFlag;
            return true;
        }
        return false;
    }
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->OnData(data, size * count);
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->OnHeader({data, size * count});
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->ShouldStop() ? 1 : 0;
}

// Path and query of an address, for the journal.
std::string ObjectPath(const std::string& address) {
    std::size_t scheme = address.find("://");
    std::size_t start = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return start == std::string::npos ? std::string("/") : address.substr(start);
}

bool ConnectFailed(CURLcode rc, CURL* handle) {
    if (rc == CURLE_COULDNT_CONNECT)
        return true;
    long connects = 0;
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connects);
    return rc == CURLE_OPERATION_TIMEDOUT && connects == 0;
}

// Waits out the back-off before another connection attempt; false when the
// run was stopped meanwhile.
bool BackOff(Transfer& t) {
    auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(t.options.connectBackoffMs);
    while (std::chrono::steady_clock::now() < end) {
        if (t.ShouldStop())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !t.ShouldStop();
}

}  // namespace

int DownloadPercent(std::uint64_t total, std::uint64_t length) {
    if (length == 0 || total >= length)
        return length == 0 ? 0 : 100;
    constexpr std::uint64_t kWide = std::numeric_limits<std::uint64_t>::max() / 100;
    std::uint64_t percent = total <= kWide ? total * 100 / length : total / (length / 100);
    return static_cast<int>(percent > 100 ? 100 : percent);
}

int DownloadFile(Launcher& launcher, const std::string& address, const std::string& path) {
    return DownloadFile(launcher, address, path, DownloadOptions{});
}

int DownloadFile(Launcher& launcher, const std::string& address, const std::string& path,
                 const DownloadOptions& options) {
    // The watchdog must not judge this download by the previous one's count.
    launcher.download.downloadedBytes = 0;
    launcher.download.lastSeenBytes = 0;

    launcher.WriteJournal("Begin connect to resource server!");
    CurlEasy handle = NewTransferHandle();
    if (!handle) {
        launcher.WriteJournal("Request address returned exception!" + ObjectPath(address));
        launcher.WriteJournal("Resources download exceptions, stop downloading!");
        return 0;
    }
    Transfer t(launcher, path, options, handle.get());
    std::string wire = WireAddress(address);
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, wire.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, launcher.ctx.gameName.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    SetNoDataTimeout(h, options.noDataTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, options.chunkBytes);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // A proxy's answer to CONNECT is no answer of the resource server.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(h);
    for (int retry = 0; retry < options.connectRetries && t.stop == Stop::kNone &&
                        ConnectFailed(rc, h) && BackOff(t);
         ++retry)
        rc = curl_easy_perform(h);

    switch (t.stop) {
        case Stop::kRunFlag:
            return 1;
        case Stop::kStatus:
        case Stop::kCreateFile:
        case Stop::kTooLarge:
        case Stop::kWatchdog:
            return 0;
        case Stop::kBroken:
            break;
        case Stop::kNone:
            // An empty body never reached the write callback.
            if (rc == CURLE_OK && !t.begun && !t.Begin())
                return 0;
            if (rc == CURLE_OK && (!t.length || t.total == *t.length)) {
                t.SendPercent(100);
                return 1;
            }
            break;
    }
    launcher.WriteJournal("Resources download exceptions, stop downloading!");
    return 0;
}

}  // namespace varkoth
