// What the web view host decides without a display: the failure message when
// no document can be bound, the marker that keeps a page from starting the
// fingerprint thread, the context-menu policy and the alert caption the view
// starts with. Pure values and functions; any thread.
#pragma once

#include <string_view>

namespace varkoth {

// Shown (caption gameName) before the launcher ends with exit code 0.
inline constexpr std::string_view kNoDocumentText =
    "请求游戏服务器错误.请检查IE浏览器网络是否正常.然后重试!";

// Caption of page alerts until the server page is shown.
inline constexpr std::string_view kDefaultAlertCaption = "VEX HTMLVIEW";

// A completed page whose markup lacks this text starts a fingerprint thread.
inline constexpr std::string_view kCheckRunMarker = "CheckRun";
bool MarkupStartsFingerprint(std::string_view markup);

// Context-menu policy: mode 0 never shows a menu, mode 2 shows the engine's
// menu on controls and selected text, mode 3 only on selected text, any other
// mode always. The launcher's view uses mode 3.
enum class MenuTarget { Control, Selection, Other };
inline constexpr int kViewContextMenuMode = 3;
bool ShowsEngineMenu(int mode, MenuTarget target);

}  // namespace varkoth
