#include "net/download.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/byte_range.h"
#include "core/launcher.h"
#include "net/curl_request.h"
#include "net/digest_sink.h"
#include "net/kept_part.h"
#include "net/request_target.h"
#include "platform/file_io.h"

namespace varkoth {

namespace {

// The read size the page's progress is reckoned in (the launcher's reads
// were this size when the progress was first defined).
constexpr std::uint64_t kProgressStep = 10240;

// How far the in-order front of a file fetched ahead grows between two
// refreshes of its kept-part record: a launcher killed meanwhile fetches at
// most this much again, for a record rewritten a handful of times a package.
constexpr std::uint64_t kFrontRecordStep = 4ULL << 20;

enum class Stop {
    kNone,
    kStatus,      // journaled: status other than 200
    kCreateFile,  // journaled: file could not be created
    kCancelled,   // the caches are being cleared
    kWatchdog,    // the watchdog stopped the run: ends with 0, the run prompts
    kTooLarge,    // journaled: announced length over the ceiling
    kBroken,      // longer than announced, over the ceiling, write error
    kRefused,     // the caller's admit said no: ends with 0, the caller journals
    kRestart,     // a kept part cannot be continued: ask again for the whole
};

// One download: the state its libcurl callbacks share.
struct Transfer {
    Transfer(const std::string& p, const DownloadOptions& o, const DownloadObserver& w,
             CurlRequest& r)
        : path(p), options(o), observer(w), request(r) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const std::string& path;
    const DownloadOptions& options;
    const DownloadObserver& observer;
    CurlRequest& request;
    int fd = -1;
    bool begun = false;                // the final answer arrived and was judged
    bool sawLocation = false;          // the answer being read names a redirect target
    std::uint64_t kept = 0;            // bytes of the file this attempt continues (0: none)
    bool keptFront = false;            // the kept part's record names a front
    std::string validator;             // sent in If-Range while kept is not 0
    std::string answerValidator;       // of the answer being written
    ArrivingFile* arriving = nullptr;  // the file holds bytes fetched ahead
    std::uint64_t recordedFront = 0;   // the front its record names
    std::uint64_t knownLength = 0;     // the kept part's package length (0: not known)
    std::uint64_t total = 0;
    std::optional<std::uint64_t> length;  // announced, non-zero
    std::uint64_t limit = 0;              // the length, or the ceiling
    int lastPercent = -10000;
    Stop stop = Stop::kNone;
    std::chrono::steady_clock::time_point pacingStart;  // when this answer's body began
    std::uint64_t paced = 0;                            // its bytes so far

    ~Transfer() {
        if (fd >= 0)
            ::close(fd);
    }

    void Journal(const std::string& line) const {
        if (observer.journal)
            observer.journal(line);
    }

    void SendPercent(int percent) {
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        if (observer.progress)
            observer.progress(percent);
    }

    // The watchdog's counters, when it watches this download.
    void Count(std::uint64_t bytes) const {
        if (options.counters != nullptr)
            options.counters->downloadedBytes = bytes;
    }

    // The answer's headers are in: status test, folders, file, length.
    bool Begin() {
        begun = true;
        const long code = request.Status();
        std::optional<ContentRange> range;
        if (kept != 0 && code == 206)
            range = ParseContentRange(request.Header("Content-Range"));
        // A kept part the server will not continue as asked is dropped
        // before anything is said about this answer.
        if (kept != 0 && (code == 416 || (code == 206 && !Continues(range)))) {
            stop = Stop::kRestart;
            return false;
        }
        Journal("Connect to the resource server successfully!");
        const bool resumed = kept != 0 && code == 206;
        if (code != 200 && !resumed) {
            Journal("Resource status is Error, stop downloading!");
            stop = Stop::kStatus;
            return false;
        }
        Journal("Resource status is ok!");
        if (resumed)
            length = range->complete;
        else
            length = request.ContentLength();
        // Never more than the ceiling, also when the server announces it:
        // refused before the file is made.
        if (length && *length > options.ceiling) {
            Journal("Resource too large, stop downloading!" +
                                  std::to_string(*length));
            stop = Stop::kTooLarge;
            return false;
        }
        if (length && options.admit && !options.admit(*length - (resumed ? kept : 0))) {
            stop = Stop::kRefused;
            return false;
        }
        MakeFolders(path);
        if (!resumed && !options.resumeKey.empty())
            ForgetKeptPart(path);
        answerValidator = IfRangeValidator(request.Header("ETag"), request.Header("Last-Modified"));
        if (!resumed && options.arrive && length && !answerValidator.empty() &&
            ::strcasecmp(request.Header("Accept-Ranges").c_str(), "none") != 0)
            arriving = options.arrive(*length, answerValidator);
        fd = ::open(path.c_str(),
                    O_WRONLY | O_CREAT | (resumed || arriving != nullptr ? 0 : O_TRUNC) | O_CLOEXEC,
                    0644);
        if (fd < 0) {
            Journal("Failed to create file " + path);
            stop = Stop::kCreateFile;
            return false;
        }
        if (resumed) {
            if (::ftruncate(fd, static_cast<off_t>(kept)) != 0 ||
                ::lseek(fd, static_cast<off_t>(kept), SEEK_SET) < 0) {
                stop = Stop::kBroken;
                return false;
            }
            total = kept;
            // Cut to its front, the file is all in order: what is appended
            // now is kept too.
            if (keptFront)
                WriteKeptPart(path, {options.resumeKey, validator, knownLength});
            Journal("Resume download from byte " + std::to_string(kept));
        } else if (!options.resumeKey.empty() && !answerValidator.empty()) {
            // Recorded before the first byte lands, so whatever arrives is
            // kept even when the launcher is killed; of a file fetched ahead,
            // only the front that arrived in order.
            WriteKeptPart(path, arriving != nullptr ? AnswerPart(0) : AnswerPart());
        }
        limit = length ? *length : options.ceiling;
        pacingStart = std::chrono::steady_clock::now();
        if (options.counters != nullptr) {
            options.counters->downloadedBytes = 0;
            options.counters->lastSeenBytes = 0;
        }
        if (options.digests != nullptr) {
            options.digests->Reset();
            // The digests cover the whole file: the kept bytes first.
            if (resumed && !FeedKeptBytes()) {
                stop = Stop::kBroken;
                return false;
            }
        }
        // Kept bytes count as done: the milestones they passed are reached.
        if (resumed)
            for (int milestone : kProgressMilestones)
                if (milestone <= DownloadPercent(kept, *length))
                    SendPercent(milestone);
        return true;
    }

    bool FeedKeptBytes() {
        int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        std::vector<char> block(1 << 20);
        std::uint64_t done = 0;
        while (done < kept) {
            ssize_t n = ::pread(
                in, block.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), kept - done)),
                static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            options.digests->Update({block.data(), static_cast<std::size_t>(n)});
            done += static_cast<std::uint64_t>(n);
        }
        ::close(in);
        return done == kept;
    }

    // A 206 that is the rest of the kept part: from its end to the end of
    // the same package, of the version the part came from (a server that
    // answers If-Range with another version's range would join two).
    bool Continues(const std::optional<ContentRange>& range) const {
        return range && range->first == kept && range->last + 1 == range->complete &&
               (knownLength == 0 || range->complete == knownLength) &&
               IfRangeValidator(request.Header("ETag"), request.Header("Last-Modified")) ==
                   validator;
    }

    // The kept-part record of the answer being written; front as KeptPart's.
    KeptPart AnswerPart(std::optional<std::uint64_t> front = std::nullopt) const {
        return {options.resumeKey, answerValidator, length.value_or(0), front};
    }

    // While a file fetched ahead arrives, its record follows the in-order
    // front a step behind, and only ever after the bytes it names are
    // written: a kill between the two leaves the older, smaller front.
    void RecordFront(bool now) {
        if (arriving == nullptr || options.resumeKey.empty() ||
            (!now && total - recordedFront < kFrontRecordStep))
            return;
        if (WriteKeptPart(path, AnswerPart(total)))
            recordedFront = total;
    }

    // Once the transfer has ended, a file fetched ahead is cut to the bytes
    // that arrived in order, and its record keeps the whole file again.
    void KeepArrivedFront() {
        if (arriving == nullptr || options.resumeKey.empty() || fd < 0)
            return;
        const bool cut = ::ftruncate(fd, static_cast<off_t>(total)) == 0;
        if (total == 0)
            ForgetKeptPart(path);
        else if (cut)
            WriteKeptPart(path, AnswerPart());
        else
            RecordFront(true);
    }

    // Before asking again for the whole package.
    void StartOver() {
        ForgetKeptPart(path);
        stop = Stop::kNone;
        begun = false;
        sawLocation = false;
        kept = 0;
        validator.clear();
        length.reset();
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
            const long code = request.Status();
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
        // Before each chunk: the watchdog's stop and the caches' clearing.
        if (ShouldStop())
            return CURL_WRITEFUNC_ERROR;
        // Never more than announced (a chunked body is not held to its
        // Content-Length by libcurl), never past the ceiling without one.
        if (size > limit - total || !WriteAll(fd, {data, size})) {
            stop = Stop::kBroken;
            return CURL_WRITEFUNC_ERROR;
        }
        if (options.digests != nullptr)
            options.digests->Update({data, size});
        const std::uint64_t before = total;
        total += size;
        if (arriving != nullptr && arriving->written)
            arriving->written(before, size);
        RecordFront(false);
        Count(total);
        // The percentage at every kProgressStep bytes, and 100 at the end, in
        // order: the same calls to the page however large the chunks libcurl
        // hands over.
        if (!length) {
            SendPercent(0);
        } else {
            for (std::uint64_t at = (before / kProgressStep + 1) * kProgressStep;
                 at <= total && at < *length; at += kProgressStep)
                SendPercent(DownloadPercent(at, *length));
            if (total >= *length)
                SendPercent(100);
        }
        return HoldToRate(size) ? size : CURL_WRITEFUNC_ERROR;
    }

    // VARKOTH_MAX_RATE: after each chunk, waits until the bytes of this answer
    // are no more than the rate allows since it began; the transfer reads
    // nothing meanwhile, so the sender is held back too. (libcurl's own
    // receive-speed limit lets a fast link through almost unchecked.) The
    // watchdog's stop and the caches' clearing end the wait.
    bool HoldToRate(std::size_t size) {
        const std::uint64_t rate = options.maxRate;
        if (rate == 0)
            return true;
        paced += size;
        const auto due =
            pacingStart + std::chrono::microseconds(static_cast<std::int64_t>(
                              static_cast<double>(paced) * 1e6 / static_cast<double>(rate)));
        while (std::chrono::steady_clock::now() < due) {
            if (ShouldStop())
                return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                due - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
        }
        return true;
    }

    // About once a second and with every chunk, also while nothing arrives.
    bool ShouldStop() {
        if (options.stop.stop_requested()) {
            stop = Stop::kWatchdog;
            return true;
        }
        if (options.cancelled != nullptr && options.cancelled->load()) {
            stop = Stop::kCancelled;
            return true;
        }
        return false;
    }
};

// Path and query of an address, for the journal.
std::string ObjectPath(const std::string& address) {
    std::size_t scheme = address.find("://");
    std::size_t start = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return start == std::string::npos ? std::string("/") : address.substr(start);
}

bool ConnectFailed(CURLcode rc, const CurlRequest& request) {
    return rc == CURLE_COULDNT_CONNECT || (rc == CURLE_OPERATION_TIMEDOUT && !request.Connected());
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

// How the transfer ended; nothing when it failed without a journal line of
// the download's own.
std::optional<DownloadResult> Outcome(Transfer& t, CURLcode rc) {
    switch (t.stop) {
        case Stop::kCancelled:
            return DownloadResult::kCancelled;
        case Stop::kWatchdog:
            return DownloadResult::kStopped;
        case Stop::kStatus:
        case Stop::kCreateFile:
        case Stop::kTooLarge:
        case Stop::kRefused:
            return DownloadResult::kFailed;
        case Stop::kBroken:
        case Stop::kRestart:
            break;
        case Stop::kNone:
            if (rc == CURLE_OK && (!t.length || t.total == *t.length)) {
                t.SendPercent(100);
                return DownloadResult::kComplete;
            }
            break;
    }
    return std::nullopt;
}

}  // namespace

int DownloadPercent(std::uint64_t total, std::uint64_t length) {
    if (length == 0 || total >= length)
        return length == 0 ? 0 : 100;
    constexpr std::uint64_t kWide = std::numeric_limits<std::uint64_t>::max() / 100;
    std::uint64_t percent = total <= kWide ? total * 100 / length : total / (length / 100);
    return static_cast<int>(percent > 100 ? 100 : percent);
}

DownloadOptions LauncherDownloadOptions(Launcher& launcher) {
    const Settings& settings = launcher.ctx.settings;
    DownloadOptions options;
    options.proxy = settings.proxy;
    options.userAgent = launcher.ctx.gameName;
    options.ceiling = settings.downloadCeiling;
    options.maxRate = settings.maxRate;
    options.counters = &launcher.download;
    options.stop = launcher.run.StopToken();
    options.cancelled = &launcher.ctx.cachesCleared;
    return options;
}

DownloadResult DownloadFile(const std::string& address, const std::string& path,
                            const DownloadOptions& options, const DownloadObserver& observer) {
    // The watchdog must not judge this download by the previous one's count.
    if (options.counters != nullptr) {
        options.counters->downloadedBytes = 0;
        options.counters->lastSeenBytes = 0;
    }
    auto journal = [&](const std::string& line) {
        if (observer.journal)
            observer.journal(line);
    };
    journal("Begin connect to resource server!");
    RequestSetup setup;
    setup.address = WireAddress(address);
    setup.proxy = options.proxy;
    setup.userAgent = options.userAgent;
    setup.connectTimeoutSeconds = options.connectTimeoutSeconds;
    setup.noDataTimeoutSeconds = options.noDataTimeoutSeconds;
    setup.bufferBytes = options.chunkBytes;
    CurlRequest request(setup);
    if (!request.ok()) {
        journal("Request address returned exception!" + ObjectPath(address));
        journal("Resources download exceptions, stop downloading!");
        return DownloadResult::kFailed;
    }
    Transfer t(path, options, observer, request);
    if (!options.resumeKey.empty()) {
        if (std::optional<KeptPart> part = ReadKeptPart(path)) {
            t.kept = KeptBytes(path, *part, options.resumeKey).value_or(0);
            t.keptFront = part->front.has_value();
            t.validator = part->validator;
            t.knownLength = part->length;
        }
    }
    request.OnBody([&t](const char* data, std::size_t size) { return t.OnData(data, size); });
    request.OnHeader([&t](std::string_view line) { return t.OnHeader(line) == line.size(); });
    request.StopWhen([&t] { return t.ShouldStop(); });

    CURLcode rc = CURLE_OK;
    for (bool again = true; again;) {
        request.SetRange(t.kept != 0 ? std::to_string(t.kept) + "-" : std::string());
        request.SetHeaders(t.kept != 0 ? std::vector<std::string>{"If-Range: " + t.validator}
                                       : std::vector<std::string>{});
        rc = request.Perform();
        for (int retry = 0; retry < options.connectRetries && t.stop == Stop::kNone &&
                            ConnectFailed(rc, request) && BackOff(t);
             ++retry)
            rc = request.Perform();
        // An empty body never reached the write callback.
        if (rc == CURLE_OK && t.stop == Stop::kNone && !t.begun)
            t.Begin();
        again = t.stop == Stop::kRestart;
        if (again)
            t.StartOver();
    }

    const std::optional<DownloadResult> result = Outcome(t, rc);
    t.KeepArrivedFront();
    if (!result)
        journal("Resources download exceptions, stop downloading!");
    return result.value_or(DownloadResult::kFailed);
}

}  // namespace varkoth
