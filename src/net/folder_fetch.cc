/*
 * Fills chosen ranges of a package file, already at full length, with ranged GET requests.
 * FetchFolders checks the validator, the ranges against the length and the file's size, then runs
 * one Fetcher through the merged ranges in order. It stops at the first outcome that is not kDone.
 * Each Get writes its body at the range's own offset, adds to the download counters the watchdog
 * reads, and reports arrived bytes to a closure that turns them into percentages.
 * StartSparsePackage is the step before: it makes that file and writes the pieces already held.
 */
#include "net/folder_fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "net/byte_range.h"
#include "net/curl_request.h"
#include "net/request_target.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"

namespace varkoth {

namespace {

constexpr long kConnectTimeoutSeconds = 20;
// Long enough that the watchdog (20 seconds) judges a stall first.
constexpr long kNoDataTimeoutSeconds = 120;

// One request handle serves every range of a fetch. The pacing state persists across ranges, so
// the rate cap counts from the first chunk of the first range, not from each range.
class Fetcher {
  public:
    Fetcher(Launcher& launcher, const FolderFetch& fetch, int file)
        : launcher_(launcher),
          fetch_(fetch),
          file_(file),
          request_(ResourceRequestSetup(launcher, fetch.address, kConnectTimeoutSeconds,
                                        kNoDataTimeoutSeconds)) {
        // A failed setup leaves the fetcher unready; FetchFolders checks ready() before calling
        // Get.
        if (!request_.ok())
            return;
        request_.StopWhen([&launcher] { return RunStopped(launcher); });
        // Set once for every range. A server whose copy no longer matches the validator answers
        // If-Range with a 200 and the whole body, which Get cuts off and judges.
        request_.SetHeaders({"If-Range: " + fetch.validator});
    }

    bool ready() const { return request_.ok(); }

    // Fetches range into the file; kDone when it is there.
    FetchOutcome Get(const FetchRange& range, FetchedFolders& result,
                     const std::function<void(std::uint64_t)>& arrived) {
        std::uint64_t at = range.begin;
        std::uint64_t left = range.end - range.begin;
        std::uint64_t received = 0;
        bool judged = false;
        bool partial = false;
        bool writeFailed = false;
        // The first body chunk fixes whether this answer is a 206. The headers have ended by then,
        // so Status is the final answer's.
        request_.OnBody([&](const char* data, std::size_t n) -> std::size_t {
            if (!judged) {
                judged = true;
                partial = request_.Status() == 206;
            }
            // Anything but the range asked for is cut off before its body
            // is fetched; the answer is judged when the transfer returns.
            if (!partial || n > left)
                return CURL_WRITEFUNC_ERROR;
            received += n;
            launcher_.download.downloadedBytes.fetch_add(n);
            // Writes at an absolute offset, so chunks land in place without seeking. FetchFolders
            // has checked that every range lies within the file's length.
            if (!WriteAll(file_, {data, n}, static_cast<off_t>(at))) {
                writeFailed = true;
                return CURL_WRITEFUNC_ERROR;
            }
            at += n;
            left -= n;
            arrived(n);
            // A false from the pacing ends the transfer through a write error.
            return HoldToRate(n) ? n : CURL_WRITEFUNC_ERROR;
        });
        // Range uses an inclusive last byte: the range {100, 200} is asked for as "100-199".
        const std::string asked = std::to_string(range.begin) + "-" + std::to_string(range.end - 1);
        request_.SetRange(asked);
        const CURLcode rc = request_.Perform();
        // Counted whatever the outcome, so the caller sees every attempt and every byte received.
        ++result.requests;
        result.fetchedBytes += received;
        const long code = request_.Status();
        const std::string validator =
            IfRangeValidator(request_.Header("ETag"), request_.Header("Last-Modified"));
        // The order matters: a stop is reported before a write failure, and both before anything
        // the status says.
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            return Fail(result, FetchOutcome::kStopped, "stopped");
        if (writeFailed)
            return Fail(result, FetchOutcome::kFailed, "cannot write " + fetch_.path);
        // The server's copy no longer reaches the range asked for, so the package is taken as
        // changed.
        if (code == 416)
            return Fail(result, FetchOutcome::kChanged, "range not satisfiable");
        if (code == 200) {
            const std::optional<std::uint64_t> length = request_.ContentLength();
            // A 200 answers either a failed If-Range or a server without ranges. Only a matching
            // validator and length, or no Content-Length at all, mean the latter.
            if (validator != fetch_.validator || (length && *length != fetch_.length))
                return Fail(result, FetchOutcome::kChanged, "the package changed");
            return Fail(result, FetchOutcome::kRangesRefused, "the server sends no ranges");
        }
        if (code == 206) {
            const auto answered = ParseContentRange(request_.Header("Content-Range"));
            if (validator != fetch_.validator || (answered && answered->complete != fetch_.length))
                return Fail(result, FetchOutcome::kChanged, "the package changed");
            // Example: asking for 100-199 needs "bytes 100-199/<length>", which gives first 100
            // and last + 1 = 200. A missing Content-Range with a matching validator also lands
            // here.
            if (!answered || answered->first != range.begin || answered->last + 1 != range.end)
                return Fail(result, FetchOutcome::kFailed, "another range came: " + asked);
        }
        // left != 0 catches a short body. Code 0 means no status arrived, so libcurl's own error
        // text explains the failure.
        if (rc != CURLE_OK || code != 206 || left != 0)
            return Fail(result, FetchOutcome::kFailed,
                        code == 206 || code == 0
                            ? std::string("transfer failed: ") + curl_easy_strerror(rc)
                            : "status " + std::to_string(code));
        return FetchOutcome::kDone;
    }

  private:
    // VARKOTH_MAX_RATE as the download keeps it: after each chunk, waits
    // until the bytes so far are no more than the rate allows since the
    // first; the run's stop ends the wait.
    bool HoldToRate(std::size_t n) {
        const std::uint64_t rate = launcher_.ctx.settings.maxRate;
        if (rate == 0)
            return true;
        if (paced_ == 0)
            pacingStart_ = std::chrono::steady_clock::now();
        paced_ += n;
        // The due time is the start plus paced bytes divided by the rate. At 1,000,000 bytes per
        // second, 250,000 paced bytes are due 250 ms after the first chunk.
        const auto due =
            pacingStart_ + std::chrono::microseconds(static_cast<std::int64_t>(
                               static_cast<double>(paced_) * 1e6 / static_cast<double>(rate)));
        while (std::chrono::steady_clock::now() < due) {
            if (RunStopped(launcher_))
                return false;
            // Sleeps at most 50 ms at a time, so the run's stop is noticed within about that long.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                due - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
        }
        return true;
    }

    static FetchOutcome Fail(FetchedFolders& result, FetchOutcome outcome, std::string why) {
        result.failure = std::move(why);
        return outcome;
    }

    Launcher& launcher_;
    // A reference: the FolderFetch must outlive the fetcher, as it does inside FetchFolders.
    const FolderFetch& fetch_;
    int file_;
    CurlRequest request_;
    std::uint64_t paced_ = 0;
    std::chrono::steady_clock::time_point pacingStart_;
};

}  // namespace

// Example with kRangeGap 65536: {0,10} and {60000,61000} become {0,61000}, because 60000 <= 10 +
// 65536. The bytes in the gap are fetched as well. {0,10} and {70000,80000} stay apart.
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
    // Written as size > length - offset so offset plus size is never summed. The pieces are
    // checked before the file is opened, so a bad piece leaves any existing file untouched.
    for (const HeldPiece& piece : held)
        if (piece.offset > length || piece.bytes.size() > length - piece.offset)
            return false;
    // O_TRUNC and then ftruncate to length leave a file of holes that read as zeros wherever no
    // piece is written. O_NOFOLLOW refuses a symbolic link at the path.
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
    // Without a validator no If-Range can be sent, and a changed package could not be told apart.
    if (fetch.validator.empty())
        return fail("no validator to ask for ranges with");
    for (const FetchRange& range : ranges)
        if (range.end > fetch.length)
            return fail("a range lies past the package's end");
    // Opened without O_CREAT or O_TRUNC: the file must already exist, and its size must equal the
    // package's length.
    OwnedFd file(::open(fetch.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file.ok() || ::fstat(file.get(), &st) != 0 ||
        static_cast<std::uint64_t>(st.st_size) != fetch.length)
        return fail("no package file of the length at " + fetch.path);

    Fetcher fetcher(launcher, fetch, file.get());
    if (!fetcher.ready())
        return fail("no transfer handle");
    // The total counts merged ranges, so gap bytes are included. With no ranges the loop never
    // runs, arrived is never called, and nothing is divided by zero.
    std::uint64_t total = 0;
    for (const FetchRange& range : ranges)
        total += range.end - range.begin;
    std::uint64_t done = 0;
    int told = -1;
    const auto arrived = [&](std::uint64_t n) {
        done += n;
        // Example: 30000 of 120000 bytes gives 25. told starts at -1, so the first arrival is
        // always reported.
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
