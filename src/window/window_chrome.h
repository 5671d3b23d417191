// The main window's chrome as plain rules: its size, where the web view sits,
// which points drag the window, which points are click areas and what each
// one does, and the texts of the window menu and the About box. Window
// coordinates: pixels from the window's top-left corner (the window has no
// frame). Display-free; what a click area does is the program's (app/).
#pragma once

#include <string>
#include <string_view>

#include "platform/window.h"

namespace varkoth {

inline constexpr int kWindowWidth = 1100;
inline constexpr int kWindowHeight = 670;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The web view's place inside the window.
inline constexpr Rect kViewRect{296, 153, 750, 408};

// True inside the top band, the left band or the middle top block (bounds
// exclusive): a press there moves the window.
bool InDragArea(int x, int y);

enum class ChromeClick { None, Link1, Link2, Link3, Link4, Cache, Close, Minimise };

// A painted button of the skin: where it is, and what the keyboard and the
// desktop's screen reader know of it. The names are the skin's language, as
// every other text of the window; the four links open their pages in the
// default browser, so a screen reader says "link" for them.
enum class ChromeRole { kLink, kButton };
struct ChromeButton {
    ChromeClick click;
    Rect area;  // its click area
    ChromeRole role;
    std::string_view name;
    std::string_view description;
};

// Every painted button, in its Tab order after the page: the links left to
// right, the cache button, then minimise and, last, close.
inline constexpr ChromeButton kChromeButtons[] = {
    {ChromeClick::Link1, {313, 100, 92, 32}, ChromeRole::kLink, "官方网站", "在浏览器中打开"},
    {ChromeClick::Link2, {426, 100, 93, 32}, ChromeRole::kLink, "论坛", "在浏览器中打开"},
    {ChromeClick::Link3, {791, 100, 94, 32}, ChromeRole::kLink, "充值", "在浏览器中打开"},
    {ChromeClick::Link4, {903, 100, 95, 32}, ChromeRole::kLink, "客服", "在浏览器中打开"},
    {ChromeClick::Cache, {1060, 100, 21, 32}, ChromeRole::kButton, "清除缓存", "删除游戏前先询问"},
    {ChromeClick::Minimise, {1001, 36, 39, 38}, ChromeRole::kButton, "最小化", "最小化窗口"},
    {ChromeClick::Close, {950, 36, 39, 38}, ChromeRole::kButton, "关闭", "关闭启动器"},
};

// The click area under a left-button press (bounds inclusive); None outside.
ChromeClick ClickAt(int x, int y);

// Top-left corner that centres a width x height window on the work area.
Point CentreOn(const Rect& workArea, int width, int height);

// Windows menu texts mark their access key with '&'; GTK marks it with '_'.
// "&&" is a literal '&', a literal '_' is doubled.
std::string MnemonicLabel(std::string_view text);

// Window menu and About box.
inline constexpr std::string_view kMoveItemText = "移动(&M)";
inline constexpr std::string_view kCloseItemText = "关闭(&C)";
inline constexpr std::string_view kAboutItemText = "关于Varkoth(&A)...";
inline constexpr std::string_view kAboutCaption = "关于Varkoth";
inline constexpr std::string_view kAboutText = "Varkoth Version 1.9";
inline constexpr std::string_view kAboutButton = "确定";

// Reason words of the window's own ways to close.
inline constexpr std::string_view kCloseAreaReason = "botton";
inline constexpr std::string_view kSystemCloseReason = "SC_CLOSE";

}  // namespace varkoth
