/*
 * Hosts the launcher's pages in one WebKitWebView and routes the view's signals back into the
 * launcher. Attach must run before anything else. It builds the content manager, with the command
 * handler in the bridge world, the two injected scripts and the no-scroll style. It then makes the
 * persistent context, sets the proxy and connects the signals that reach the static On* callbacks
 * with this as their data. Each load passes through LoadStarted, LoadCommitted and then
 * DocumentComplete, which share the offline flags with ShowOffline and OnLoadFailed so that the
 * offline page's own load is told apart from an operator's. Page commands from the bridge are
 * queued and run one at a time by OnCommand.
 */
#include "backends/gtk/web_page.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "backends/gtk/gtk_dialogs.h"
#include "backends/gtk/load_failure.h"
#include "backends/gtk/web_storage.h"
#include "core/proxy.h"
#include "core/web_address.h"
#include "window/operator_origin.h"
#include "window/page_script.h"

namespace varkoth {

namespace {

// IE's "no scroll bars" host flag: the top document never scrolls.
constexpr const char* kNoScrollBars = "html,body{overflow:hidden !important;}";

// The view's network goes through the proxies the launcher's own requests
// use; with no proxy variable set it stays on the desktop's settings.
void ApplyProxy(WebKitWebView* view, const ProxySettings& proxy) {
    const WebViewProxy plan = PlanWebViewProxy(proxy);
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view);
    // A default plan leaves the desktop's proxy settings untouched, and so does a view without a
    // data manager.
    if (plan.mode == WebViewProxy::Mode::kDefault || data == nullptr)
        return;
    if (plan.mode == WebViewProxy::Mode::kNone) {
        webkit_website_data_manager_set_network_proxy_settings(
            data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    }
    // WebKit takes the ignore list as a null-terminated array of C strings; the pointers borrow
    // from plan, which lives until this function returns.
    std::vector<const gchar*> ignore;
    for (const std::string& host : plan.ignoreHosts)
        ignore.push_back(host.c_str());
    ignore.push_back(nullptr);
    // An empty default URI is passed as null rather than as an empty string.
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(
        plan.defaultUri.empty() ? nullptr : plan.defaultUri.c_str(), ignore.data());
    for (const auto& [scheme, uri] : plan.schemes)
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, scheme.c_str(), uri.c_str());
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings);
    webkit_network_proxy_settings_free(settings);
}

// Undefined, null and a missing value all give an empty string. Anything else goes through
// JavaScript's string conversion, and a conversion that yields null also gives an empty string.
std::string ToText(JSCValue* value) {
    if (value == nullptr || jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return {};
    gchar* text = jsc_value_to_string(value);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// Drops the reference that the index lookup returned, so a missing or undefined element reads as
// an empty string without leaking.
std::string ElementText(JSCValue* array, guint index) {
    JSCValue* element = jsc_value_object_get_property_at_index(array, index);
    std::string text = ToText(element);
    if (element != nullptr)
        g_object_unref(element);
    return text;
}

}  // namespace

// The default network monitor is shared and outlives this page, so the handler is disconnected
// first or it would call back with a dangling pointer. The unref releases the reference that
// Attach's ref_sink took.
WebPage::~WebPage() {
    if (networkHandler_ != 0)
        g_signal_handler_disconnect(network_, networkHandler_);
    if (view_ != nullptr)
        g_object_unref(view_);
}

void WebPage::Attach(Launcher& launcher, GtkWindow* owner, WindowEvents& events) {
    launcher_ = &launcher;
    events_ = &events;
    owner_ = owner;
    // The same operator origins feed both the default-world external object and the bridge-world
    // relay.
    const std::vector<std::string> origins = OperatorOrigins(launcher.ctx);
    const std::string world(kBridgeWorld);
    const std::string handler(kCommandHandler);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The detailed signal name limits this callback to messages posted to this one handler.
    g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                     G_CALLBACK(OnCommand), this);
    // The handler exists only in the bridge world. The relay below is injected into that world,
    // while the external-object script goes into each frame's default world.
    webkit_user_content_manager_register_script_message_handler_in_world(content, handler.c_str(),
                                                                         world.c_str());
    WebKitUserScript* external = webkit_user_script_new(
        ExternalObjectScript(origins).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, external);
    webkit_user_script_unref(external);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        CommandRelayScript(origins).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(relay);
    // Applies only to the top frame, so frames inside the page may still scroll.
    WebKitUserStyleSheet* style =
        webkit_user_style_sheet_new(kNoScrollBars, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, style);
    webkit_user_style_sheet_unref(style);

    // The view takes its own references to the context and the content manager, so the local ones
    // are dropped once it is built.
    WebKitWebContext* context = MakePersistentWebContext();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    // Sinks the widget's floating reference, so view_ stays alive until the destructor even when a
    // container removes it.
    g_object_ref_sink(view_);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    ApplyProxy(view_, launcher.ctx.settings.proxy);

    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnProcessGone), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);

    // recovery_ is made before load-failed is connected and before any Navigate, because
    // LoadStarted, LoadCommitted and OnLoadFailed dereference it.
    recovery_.emplace(launcher);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    // The default monitor is owned by GIO, not by this page, so it is never unreffed.
    network_ = g_network_monitor_get_default();
    networkHandler_ =
        g_signal_connect(network_, "network-changed", G_CALLBACK(OnNetworkChanged), this);
}

void WebPage::Navigate(const std::string& address) {
    if (view_ != nullptr)
        webkit_web_view_load_uri(view_, address.c_str());
}

bool WebPage::CallScript(const std::string& function, const std::vector<std::string>& args) {
    // Calls go only to a bound document that is not the offline page. bound_ stays false until the
    // first finished load.
    if (view_ == nullptr || !bound_ || offlineShown_)
        return false;
    std::string source = ScriptCallSource(function, args);
    // Runs in the page's default world with no callback, so the result and any script error are
    // dropped.
    webkit_web_view_evaluate_javascript(view_, source.c_str(), static_cast<gssize>(source.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
}

bool WebPage::TopDocumentIsOperator() const {
    const gchar* current = webkit_web_view_get_uri(view_);
    // Both the committed and the current address are checked, because the current URI can change
    // without a new commit, for example on a same-document navigation.
    return current != nullptr && IsOperatorAddress(launcher_->ctx, committedAddress_) &&
           IsOperatorAddress(launcher_->ctx, current);
}

void WebPage::DocumentComplete() {
    const gchar* address = webkit_web_view_get_uri(view_);
    // A finished load that left no address means no document can be bound, and that ends the
    // launcher.
    if (address == nullptr)
        return NoDocument();
    bound_ = true;
    // The window is shown on every finished load, the offline page included.
    launcher_->platform.window.Show();
    if (offlineShown_)
        return;  // the launcher's own page, no operator's
    std::string script(kMarkupScript);
    std::string world(kBridgeWorld);
    // The markup script runs in the bridge world; OnMarkup reads its result later, on the main
    // loop.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        world.c_str(), nullptr, nullptr, OnMarkup, this);
}

void WebPage::NoDocument() {
    // Blocks on the failure box, then leaves through processes.Exit with code 0.
    RunMessageBox(owner_, std::string(kNoDocumentText), launcher_->ctx.gameName, false);
    launcher_->platform.processes.Exit(0);
}

void WebPage::OnMarkup(GObject* view, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<WebPage*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        // The document went away before it could be read (a newer load): the
        // next finished load looks again.
        g_clear_error(&error);
        return;
    }
    bool isText = jsc_value_is_string(value);
    std::string markup = isText ? ToText(value) : std::string();
    g_object_unref(value);
    // A non-string result is ignored, and so is a string that does not meet
    // MarkupStartsFingerprint.
    if (isText && MarkupStartsFingerprint(markup))
        self->events_->FingerprintAsked();
}

void WebPage::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebPage*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        self->LoadStarted();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        self->LoadCommitted();
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // The finish of the failed load that ShowOffline replaced is skipped once. The offline
        // page's own finish then reaches DocumentComplete as usual.
        if (self->replacedFailure_)
            self->replacedFailure_ = false;
        else
            self->DocumentComplete();
    }
}

void WebPage::LoadStarted() {
    // offlineAsked_ turns into offlineLoading_ for exactly one started load. For example,
    // ShowOffline sets asked to true; the next start sets loading to true and asked to false, and
    // recovery is not told. The commit then sets offlineShown_.
    offlineLoading_ = offlineAsked_;
    offlineAsked_ = false;
    if (!offlineLoading_)
        recovery_->LoadStarted();
}

void WebPage::LoadCommitted() {
    const gchar* address = webkit_web_view_get_uri(view_);
    // A null URI is stored as an empty string, which IsOperatorAddress is then asked about.
    committedAddress_ = address != nullptr ? address : "";
    // An operator's page that slipped in is never taken for the offline page.
    offlineShown_ = offlineLoading_ && !IsOperatorAddress(launcher_->ctx, committedAddress_);
    offlineLoading_ = false;
    // Recovery hears only about pages that are not the offline page, so the offline page never
    // counts as a successful load.
    if (!offlineShown_)
        recovery_->PageLoaded();
}

gboolean WebPage::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error,
                               gpointer data) {
    auto* self = static_cast<WebPage*>(data);
    // A stopped load is only reported to recovery; returning FALSE leaves it to the engine.
    if (IsStoppedLoad(error)) {
        self->recovery_->LoadStopped();
        return FALSE;
    }
    // Network availability is read at the moment of failure and goes to GivenNetwork together with
    // the classified error.
    bool online = g_network_monitor_get_network_available(self->network_);
    std::optional<OfflineDocument> offline = self->recovery_->LoadFailed(
        address != nullptr ? address : "", GivenNetwork(LoadFailureOf(error), online),
        error != nullptr ? error->message : "");
    if (!offline)
        return FALSE;  // the engine's error page
    self->ShowOffline(*offline);
    return TRUE;
}

void WebPage::ShowOffline(const OfflineDocument& document) {
    std::string base;
    // The offline document's file, when given, becomes the base URI, so relative references in its
    // HTML resolve beside it. Without a file, or when the path cannot be made a URI, the base is
    // null.
    if (!document.file.empty()) {
        gchar* uri = g_filename_to_uri(document.file.c_str(), nullptr, nullptr);
        if (uri != nullptr)
            base = uri;
        g_free(uri);
    }
    // Both flags are set before load_html, so the load it starts is taken as the offline page and
    // the failed load's finish is skipped.
    offlineAsked_ = true;
    replacedFailure_ = true;
    webkit_web_view_load_html(view_, document.html.c_str(), base.empty() ? nullptr : base.c_str());
}

void WebPage::OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
    // Only a change to available is passed on; NetworkBack decides whether to retry.
    if (available)
        static_cast<WebPage*>(data)->recovery_->NetworkBack();
}

void WebPage::OnProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    // A termination asked for through the API is expected; any other reason, such as a crash, ends
    // the launcher through NoDocument.
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        static_cast<WebPage*>(data)->NoDocument();
}

gboolean WebPage::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<WebPage*>(data);
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;  // prompts and leave-page questions keep the engine's own
    const gchar* message = webkit_script_dialog_get_message(dialog);
    int response = RunMessageBox(self->owner_, message != nullptr ? message : "",
                                 self->alertCaption_, type == WEBKIT_SCRIPT_DIALOG_CONFIRM);
    // Only GTK_RESPONSE_OK confirms; any other response from the box counts as declined.
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    return TRUE;
}

gboolean WebPage::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                WebKitHitTestResult* hit, gpointer) {
    // Selection is tested before editable, so selected text inside a text field counts as
    // Selection. Returning TRUE suppresses the engine's menu.
    MenuTarget target = webkit_hit_test_result_context_is_selection(hit)  ? MenuTarget::Selection
                        : webkit_hit_test_result_context_is_editable(hit) ? MenuTarget::Control
                                                                          : MenuTarget::Other;
    return ShowsEngineMenu(kViewContextMenuMode, target) ? FALSE : TRUE;
}

gboolean WebPage::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    // Only new-window requests are handled here; FALSE lets WebKit decide every other policy on
    // its own.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* self = static_cast<WebPage*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // An address that fails IsWebAddress is dropped. Either way the decision is ignored, so the
    // view never opens a window.
    if (address != nullptr && IsWebAddress(address))
        self->launcher_->platform.shell.OpenUri(address);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void WebPage::OnCommand(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto* self = static_cast<WebPage*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    // The message must be an array holding the command name at index 0 and its argument at index
    // 1; a missing element reads as an empty string.
    if (value == nullptr || !jsc_value_is_array(value))
        return;
    std::string name = ElementText(value, 0);
    std::string argument = ElementText(value, 1);
    // The operator check is made on arrival, against the top document that holds at that moment.
    if (!IsPageCommand(name) || !self->TopDocumentIsOperator())
        return;
    self->pendingCommands_.emplace_back(std::move(name), std::move(argument));
    // PageCommand can run a nested main loop, for instance inside a message box, and this callback
    // can be reentered during it. Example: command A opens a box and B arrives, so B is queued and
    // the inner call returns. Once A returns, the outer loop runs B.
    if (self->dispatching_)
        return;  // the running command's loop picks it up
    self->dispatching_ = true;
    while (!self->pendingCommands_.empty()) {
        // Moves the front pair out before popping it, so a command that is queued during
        // PageCommand is appended safely.
        auto [command, text] = std::move(self->pendingCommands_.front());
        self->pendingCommands_.pop_front();
        // A throwing command is logged and the loop goes on, so the queue keeps draining and
        // dispatching_ is reset afterward.
        try {
            self->events_->PageCommand(command, text);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "varkoth-launcher: page command %s failed: %s\n", command.c_str(),
                         e.what());
        }
    }
    self->dispatching_ = false;
}

}  // namespace varkoth
