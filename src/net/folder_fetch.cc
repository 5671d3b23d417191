#include "net/folder_fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "net/byte_range.h"
#include "net/curl_transport.h"
#include "net/request_target.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"

namespace varkoth {

namespace {

constexpr long kConnectTimeoutSeconds = 20;
// Long enough that the watchdog (20 seconds) judges a stall first.
constexpr long kNoDataTimeoutSeconds = 120;

// One range's answer as it arrives.
struct Answer {
    CURL* handle = nullptr;
    int file = -1;
    std::uint64_t at = 0;    // where the next byte goes
    std::uint64_t left = 0;  // bytes still expected
    bool judged = false;     // the status was looked at
    bool partial = false;    // it is a 206
    bool writeFailed = false;
    std::uint64_t received = 0;
    std::atomic<std::uint64_t>* downloaded = nullptr;
    std::function<void(std::uint64_t)> arrived;
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const std::size_t n = size * count;
    if (!answer->judged) {
        long code = 0;
        curl_easy_getinfo(answer->handle, CURLINFO_RESPONSE_CODE, &code);
        answer->judged = true;
        answer->partial = code == 206;
    }
    // Anything but the range asked for is cut off before its body is
    // fetched; the answer is judged when the transfer returns.
    if (!answer->partial || n > answer->left)
        return CURL_WRITEFUNC_ERROR;
    answer->received += n;
    answer->downloaded->fetch_add(n);
    if (!WriteAll(answer->file, {data, n}, static_cast<off_t>(answer->at))) {
        answer->writeFailed = true;
        return CURL_WRITEFUNC_ERROR;
    }
    answer->at += n;
    answer->left -= n;
    answer->arrived(n);
    return n;
}

class Fetcher {
  public:
    Fetcher(Launcher& launcher, const FolderFetch& fetch, int file)
        : launcher_(launcher), fetch_(fetch), file_(file), handle_(NewTransferHandle()) {
        CURL* h = handle_.get();
        if (h == nullptr)
            return;
        SetAddress(h, WireAddress(fetch.address), launcher.ctx.settings.proxy);
        curl_easy_setopt(h, CURLOPT_USERAGENT, launcher.ctx.gameName.c_str());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        SetNoDataTimeout(h, kNoDataTimeoutSeconds);
        if (launcher.ctx.settings.maxRate > 0)
            curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE,
                             static_cast<curl_off_t>(launcher.ctx.settings.maxRate));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, StopWithTheRun);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &launcher_);
    }

    bool ready() const { return handle_ != nullptr; }

    // Fetches range into the file; kDone when it is there.
    FetchOutcome Get(const FetchRange& range, FetchedFolders& result,
                     const std::function<void(std::uint64_t)>& arrived) {
        CURL* h = handle_.get();
        Answer answer;
        answer.handle = h;
        answer.file = file_;
        answer.at = range.begin;
        answer.left = range.end - range.begin;
        answer.downloaded = &launcher_.download.downloadedBytes;
        answer.arrived = arrived;
        const std::string asked = std::to_string(range.begin) + "-" + std::to_string(range.end - 1);
        CurlSlist headers(curl_slist_append(nullptr, ("If-Range: " + fetch_.validator).c_str()));
        curl_easy_setopt(h, CURLOPT_RANGE, asked.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
        const CURLcode rc = curl_easy_perform(h);
        ++result.requests;
        result.fetchedBytes += answer.received;
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        const std::string validator =
            IfRangeValidator(AnswerHeader(h, "ETag"), AnswerHeader(h, "Last-Modified"));
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            return Fail(result, FetchOutcome::kStopped, "stopped");
        if (answer.writeFailed)
            return Fail(result, FetchOutcome::kFailed, "cannot write " + fetch_.path);
        if (code == 416)
            return Fail(result, FetchOutcome::kChanged, "range not satisfiable");
        if (code == 200) {
            curl_off_t length = -1;
            curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (validator != fetch_.validator ||
                (length >= 0 && static_cast<std::uint64_t>(length) != fetch_.length))
                return Fail(result, FetchOutcome::kChanged, "the package changed");
            return Fail(result, FetchOutcome::kRangesRefused, "the server sends no ranges");
        }
        if (code == 206) {
            const auto answered = ParseContentRange(AnswerHeader(h, "Content-Range"));
            if (validator != fetch_.validator || (answered && answered->complete != fetch_.length))
                return Fail(result, FetchOutcome::kChanged, "the package changed");
            if (!answered || answered->first != range.begin || answered->last + 1 != range.end)
                return Fail(result, FetchOutcome::kFailed, "another range came: " + asked);
        }
        if (rc != CURLE_OK || code != 206 || answer.left != 0)
            return Fail(result, FetchOutcome::kFailed,
                        code == 206 || code == 0
                            ? std::string("transfer failed: ") + curl_easy_strerror(rc)
                            : "status " + std::to_string(code));
        return FetchOutcome::kDone;
    }

  private:
    static FetchOutcome Fail(FetchedFolders& result, FetchOutcome outcome, std::string why) {
        result.failure = std::move(why);
        return outcome;
    }

    Launcher& launcher_;
    const FolderFetch& fetch_;
    int file_;
    CurlEasy handle_;
};

}  // namespace

std::vector<FetchRange> MergedRanges(std::vector<FetchRange> ranges) {
    std::erase_if(ranges, [](const FetchRange& r) { return r.end <= r.begin; });
    std::sort(ranges.begin(), ranges.end(),
              [](const FetchRange& a, const FetchRange& b) { return a.begin < b.begin; });
    std::vector<FetchRange> merged;
    for (const FetchRange& range : ranges) {
        if (!merged.empty() && range.begin <= merged.back().end + kRangeGap)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

bool StartSparsePackage(const std::string& path, std::uint64_t length,
                        const std::vector<HeldPiece>& held) {
    for (const HeldPiece& piece : held)
        if (piece.offset > length || piece.bytes.size() > length - piece.offset)
            return false;
    OwnedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.ok() || ::ftruncate(file.get(), static_cast<off_t>(length)) != 0)
        return false;
    for (const HeldPiece& piece : held)
        if (!WriteAll(file.get(), piece.bytes, static_cast<off_t>(piece.offset)))
            return false;
    return file.Close();
}

FetchedFolders FetchFolders(Launcher& launcher, const FolderFetch& fetch) {
    FetchedFolders result;
    auto fail = [&](std::string why) {
        result.outcome = FetchOutcome::kFailed;
        result.failure = std::move(why);
        return result;
    };
    const std::vector<FetchRange> ranges = MergedRanges(fetch.ranges);
    if (fetch.validator.empty())
        return fail("no validator to ask for ranges with");
    for (const FetchRange& range : ranges)
        if (range.end > fetch.length)
            return fail("a range lies past the package's end");
    OwnedFd file(::open(fetch.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file.ok() || ::fstat(file.get(), &st) != 0 ||
        static_cast<std::uint64_t>(st.st_size) != fetch.length)
        return fail("no package file of the length at " + fetch.path);

    Fetcher fetcher(launcher, fetch, file.get());
    if (!fetcher.ready())
        return fail("no transfer handle");
    std::uint64_t total = 0;
    for (const FetchRange& range : ranges)
        total += range.end - range.begin;
    std::uint64_t done = 0;
    int told = -1;
    const auto arrived = [&](std::uint64_t n) {
        done += n;
        const int percent = static_cast<int>(done * 100 / total);
        if (fetch.progress && percent != told)
            fetch.progress(told = percent);
    };
    for (const FetchRange& range : ranges) {
        result.outcome = fetcher.Get(range, result, arrived);
        if (result.outcome != FetchOutcome::kDone)
            return result;
    }
    if (!file.Close())
        return fail("cannot write " + fetch.path);
    result.outcome = FetchOutcome::kDone;
    return result;
}

}  // namespace varkoth
