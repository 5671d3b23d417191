// The page host on WebKitGTK 4.1: one WebKitWebView showing the operator's
// pages.
//
// - No scroll bars (a user style sheet on the top document), script always
//   on, the engine's context menu only on selected text, page alerts and
//   confirmations as GTK message boxes under the alert caption.
// - window.external: documents of the operator's origins (frames too, as
//   the old host gave every frame the command object) get the ten commands
//   (page_script.h); documents of other origins get none and cannot reach
//   the handler, which lives in the launcher's own script world. A command
//   reaches the program's events handler (WindowEvents) only when both the
//   committed and the current address of the top document belong to an
//   operator origin. Commands run one at a time in the order the page sent
//   them: one that arrives while another is still running (inside its
//   message box, say) waits for it, as it would behind a synchronous call.
// - Each finished load binds the document for script calls, shows the main
//   window and, when the markup lacks "CheckRun", asks the events handler
//   for the fingerprint. When no document can be bound (a finished load that
//   left the view without an address, or the web process gone), the failure
//   box is shown and the launcher ends with exit code 0.
// - A failed main-frame load is journaled; when it was the platform page or
//   a server-list page, the launcher's offline page (PageRecovery) takes the
//   engine's error page's place and the page is tried again, also when the
//   desktop's network monitor (GIO) reports the network back. The offline
//   page is a local document (about:blank, or the operator's file): no
//   operator origin, so no commands, no script calls from the launcher and
//   no fingerprint thread. Other failed loads keep the engine's error page.
// - Links that want a new window go to the default browser (http and https
//   only); the view opens no windows of its own.
// - The operator's cookies (the sign-in) and website data are kept between
//   starts (web_storage.h).
//
// UI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "core/launcher.h"
#include "platform/page.h"
#include "window/page_host.h"
#include "window/page_recovery.h"
#include "window/window_events.h"

namespace varkoth {

class WebPage final : public Page {
  public:
    WebPage() = default;
    ~WebPage() override;
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // Creates the view for this launcher; owner is the main window that
    // message boxes belong to, events the program's handler of commands.
    void Attach(Launcher& launcher, GtkWindow* owner, WindowEvents& events);
    GtkWidget* Widget() const { return GTK_WIDGET(view_); }

    void Navigate(const std::string& address) override;
    // True when a document is bound and the call was handed to it; the call
    // itself runs asynchronously in the page.
    bool CallScript(const std::string& function, const std::vector<std::string>& args) override;
    void SetAlertCaption(const std::string& caption) override { alertCaption_ = caption; }

  private:
    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* address,
                                 GError* error, gpointer self);
    static void OnNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer self);
    static void OnProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                              gpointer self);
    static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
    static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static void OnCommand(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                          gpointer self);
    static void OnMarkup(GObject* view, GAsyncResult* result, gpointer self);

    void LoadStarted();
    void LoadCommitted();
    void DocumentComplete();
    void ShowOffline(const OfflineDocument& document);
    void NoDocument();  // ends the launcher
    bool TopDocumentIsOperator() const;

    Launcher* launcher_ = nullptr;
    WindowEvents* events_ = nullptr;
    GtkWindow* owner_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::string alertCaption_{kDefaultAlertCaption};
    std::string committedAddress_;
    bool bound_ = false;
    std::deque<std::pair<std::string, std::string>> pendingCommands_;
    bool dispatching_ = false;

    std::optional<PageRecovery> recovery_;
    GNetworkMonitor* network_ = nullptr;
    gulong networkHandler_ = 0;
    // The offline page's own load: asked for, started, shown.
    bool offlineAsked_ = false;
    bool offlineLoading_ = false;
    bool offlineShown_ = false;
    // The load that just failed was replaced by the offline page: its
    // finish is no document.
    bool replacedFailure_ = false;
};

}  // namespace varkoth
