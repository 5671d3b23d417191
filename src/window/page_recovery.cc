/*
 * Drives the retry of a failed launcher page. PageRecovery keeps the failed address, the count of
 * failures in a row and whether its UI retry timer is armed. LoadFailed journals each failure and,
 * for a retried page, arms the timer with the backoff delay and returns the offline document.
 * LoadStarted, LoadStopped, PageLoaded and NetworkBack, called from the view's events, move it
 * between waiting, trying and finished. Document reads the operator's offline page once and reuses
 * it afterwards.
 */
#include "window/page_recovery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/printable.h"
#include "window/operator_origin.h"

namespace varkoth {

namespace {

constexpr int kFirstDelaySeconds = 5;
constexpr int kLongestDelaySeconds = 120;
// An offline page larger than this is no page but a mistake.
constexpr std::uintmax_t kLargestOperatorPage = 1 << 20;

bool SamePage(const std::string& address, const std::string& page) {
    std::string origin = OriginOf(address);
    // Origin and path must both match, so the query is ignored and non-web addresses never match.
    return !origin.empty() && origin == OriginOf(page) && PathOf(address) == PathOf(page);
}

// The operator's page file, or nothing when it cannot be read whole.
std::optional<std::string> ReadPage(const std::string& file) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kLargestOperatorPage)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof, which is accepted. A file that failed to open sets failbit
    // without eof and gives nothing.
    if (!in.good() && !in.eof())
        return std::nullopt;
    return text;
}

}  // namespace

int RetryDelaySeconds(int failures) {
    int delay = kFirstDelaySeconds;
    // Doubling stops once the delay reaches 120, so a huge count does not overflow. For example, 3
    // failures gives 5→10→20, and 6 failures reaches 160, which the min cuts to 120. A count of 1
    // or less gives 5.
    for (int i = 1; i < failures && delay < kLongestDelaySeconds; ++i)
        delay *= 2;
    return std::min(delay, kLongestDelaySeconds);
}

bool IsRetriedPage(const LauncherContext& ctx, const std::string& address) {
    return SamePage(address, ctx.platformPage) ||
           SamePage(address, ctx.webRoot + "/9W/selectserver.aspx") ||
           SamePage(address, ctx.webRoot + "/weiduan/selectserver.aspx");
}

std::optional<OfflineDocument> PageRecovery::LoadFailed(const std::string& address,
                                                        LoadFailure failure,
                                                        const std::string& detail) {
    std::string line =
        "Page load failed (" + std::string(FailureWord(failure)) + "): " + Printable(address);
    // The engine's detail is added only for failures without a plain reason.
    if (failure == LoadFailure::Other && !detail.empty())
        line += " " + Printable(detail);
    launcher_.WriteJournal(line, 2);
    // A failure of any other page does not touch the failed address or count. Through LoadStopped
    // it only re-arms a recovery already under way that is not waiting.
    if (!IsRetriedPage(launcher_.ctx, address)) {
        LoadStopped();
        return std::nullopt;
    }
    failedAddress_ = address;
    // The first failure in a row gives a delay of 5 s.
    ++failures_;
    int seconds = RetryDelaySeconds(failures_);
    Arm(seconds);
    return Document(address, failure, seconds);
}

void PageRecovery::LoadStopped() {
    if (Active() && !waiting_)
        Arm(RetryDelaySeconds(std::max(failures_, 1)));
}

void PageRecovery::LoadStarted() {
    Disarm();
}

void PageRecovery::PageLoaded() {
    Disarm();
    failedAddress_.clear();
    failures_ = 0;
}

void PageRecovery::NetworkBack() {
    if (!waiting_)
        return;  // nothing to recover, or a try is under way
    // Resetting the count makes a failure of this try start the schedule again at 5 s.
    failures_ = 0;
    RetryNow();
}

void PageRecovery::Arm(int seconds) {
    waiting_ = true;
    // The callback holds this, so the object must live as long as the timer can fire.
    launcher_.platform.ui.StartTimer(kPageRetryTimerId, seconds * 1000, [this] { RetryNow(); });
}

void PageRecovery::Disarm() {
    if (!waiting_)
        return;
    waiting_ = false;
    launcher_.platform.ui.StopTimer(kPageRetryTimerId);
}

void PageRecovery::RetryNow() {
    // Disarming first leaves waiting_ false while the navigation runs, so only LoadFailed or
    // LoadStopped arm the timer again.
    Disarm();
    launcher_.platform.page.Navigate(failedAddress_);
}

OfflineDocument PageRecovery::Document(const std::string& address, LoadFailure failure,
                                       int seconds) {
    const std::string& file = launcher_.ctx.settings.offlinePage;
    // operatorPage_ is set after the first attempt whether or not reading worked, so the file is
    // read at most once.
    if (!operatorPage_ && !file.empty()) {
        operatorPage_ = ReadPage(file);
        if (operatorPage_ && !operatorPage_->empty()) {
            std::error_code error;
            operatorPageFile_ = std::filesystem::absolute(file, error).lexically_normal();
        } else {
            launcher_.WriteJournal("Offline page unreadable: " + Printable(file), 2);
            operatorPage_ = std::string();  // asked once; the built-in page from now on
        }
    }
    // An empty operator page counts as unreadable, and the built-in page is used with an empty
    // file.
    if (operatorPage_ && !operatorPage_->empty())
        return {FillOfflinePage(*operatorPage_, address, failure, seconds), operatorPageFile_};
    return {FillOfflinePage(BuiltInOfflinePage(), address, failure, seconds), {}};
}

}  // namespace varkoth
