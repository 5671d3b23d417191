// Bringing the operator's page back after it failed to load.
//
// When the platform page or a server-list page (the pages the launcher itself
// shows) fails to load, the view shows the offline page instead and the same
// address is tried again: after 5 s, then 10, 20, ... and from then on every
// 2 minutes; at once (the schedule starting over) when the desktop reports
// the network back; and whenever the player follows the page's Retry link.
// One try at a time: a load that starts stops the waiting timer (UI timer
// kPageRetryTimerId), and only a failure arms it again. A page that loads
// ends the recovery. Every failed load is journaled (file only, so the
// reports stay as they were); other pages' failures are left to the engine.
//
// The offline page is the operator's (setting VARKOTH_OFFLINE_PAGE, read
// once, at the first failure) or the built-in one. It is no operator origin
// and so gets no window.external.
//
// UI thread only. The launcher must outlive it while the UI's timers run
// (the retry timer calls back into it).
#pragma once

#include <optional>
#include <string>

#include "core/launcher.h"
#include "window/offline_page.h"

namespace varkoth {

inline constexpr int kPageRetryTimerId = 3;

// Seconds before the automatic try that follows the given number of failures
// in a row (1 or more): 5, 10, 20, 40, 80, then 120.
int RetryDelaySeconds(int failures);

// The platform page (its origin and path) or a server-list page of the web
// host ("/9W/selectserver.aspx", "/weiduan/selectserver.aspx"), whatever the
// query.
bool IsRetriedPage(const LauncherContext& ctx, const std::string& address);

struct OfflineDocument {
    std::string html;
    std::string file;  // the operator's page it was made from (absolute); empty: built-in
};

class PageRecovery {
  public:
    explicit PageRecovery(Launcher& launcher) : launcher_(launcher) {}
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    // A failed load of the view's main frame (not a cancelled one). Returns
    // the page to show in its place, or nothing when the engine's own error
    // page stays. detail: the engine's message, journaled when the failure
    // has no plain reason.
    std::optional<OfflineDocument> LoadFailed(const std::string& address, LoadFailure failure,
                                              const std::string& detail = {});
    // A main-frame load was cancelled or interrupted: it neither failed nor
    // finished, so a recovery under way waits for its next try again.
    void LoadStopped();
    // A main-frame load other than the offline page started.
    void LoadStarted();
    // A document other than the offline page was committed to the view.
    void PageLoaded();
    // The desktop reports that the network is available (again).
    void NetworkBack();

    bool Active() const { return !failedAddress_.empty(); }
    bool Waiting() const { return waiting_; }

  private:
    void Arm(int seconds);
    void Disarm();
    void RetryNow();
    OfflineDocument Document(const std::string& address, LoadFailure failure, int seconds);

    Launcher& launcher_;
    std::string failedAddress_;                // empty: no recovery under way
    int failures_ = 0;                         // in a row, for the schedule
    bool waiting_ = false;                     // the retry timer is armed
    std::optional<std::string> operatorPage_;  // read at the first failure
    std::string operatorPageFile_;
};

}  // namespace varkoth
