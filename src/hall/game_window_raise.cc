/*
 * Finds the running game's top-level window and brings it forward. RaiseGameWindow asks
 * GameWindows for the list and keeps the windows that IsGameWindowClass accepts by class or
 * instance name. It logs each clipped title and raises the first whose title contains the game's
 * name, through BringToForeground.
 */
#include "hall/game_window_raise.h"

#include <cstdio>

namespace varkoth {

namespace {

constexpr std::size_t kMaxTitleBytes = 79;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// At most 79 bytes, never ending inside a UTF-8 sequence.
std::string_view TitleHead(std::string_view title) {
    if (title.size() <= kMaxTitleBytes)
        return title;
    std::size_t end = kMaxTitleBytes;
    // Steps back over UTF-8 continuation bytes (10xxxxxx), starting at the byte just past the cut,
    // so the kept prefix ends before a sequence begins.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
        --end;
    return title.substr(0, end);
}

}  // namespace

bool IsGameWindowClass(const TopLevelWindow& window, std::string_view exeName) {
    std::string_view stem = exeName;
    // The stem is compared besides the full name, so "Game.EXE" matches a window named "game" or
    // "game.exe". A name of exactly ".exe" keeps its suffix.
    if (stem.size() > 4 && SameIgnoringCase(stem.substr(stem.size() - 4), ".exe"))
        stem.remove_suffix(4);
    for (std::string_view name :
         {std::string_view(window.windowClass), std::string_view(window.instance)}) {
        if (name == "UnityWndClass" || SameIgnoringCase(name, exeName) ||
            SameIgnoringCase(name, stem))
            return true;
    }
    return false;
}

bool RaiseGameWindow(GameWindows& windows, std::string_view gameName, std::string_view exeName,
                     const std::function<void(std::string_view)>& logTitle) {
    for (const TopLevelWindow& window : windows.List()) {
        if (!IsGameWindowClass(window, exeName))
            continue;
        std::string_view title = TitleHead(window.title);
        if (!title.empty())
            logTitle(title);
        // An empty gameName is found in any title, so in that case the first game-class window is
        // raised.
        if (title.find(gameName) != std::string_view::npos) {
            BringToForeground(windows, window.id);
            return true;
        }
    }
    return false;
}

int BringToForeground(GameWindows& windows, WindowId id) {
    // Both requests are made twice. The results of the first pair are discarded, and only the
    // second pair's are printed.
    windows.Activate(id);
    windows.Raise(id);
    if (int error = windows.Raise(id); error == 0)
        std::printf("BringWindowToTop OK/n");
    else
        std::printf("BringWindowToTop Error %d/n", error);
    // Activation also restores a minimised window, so no third request is needed.
    if (int error = windows.Activate(id); error == 0)
        std::printf("SetForegroundWindow OK/n");
    else
        std::printf("SetForegroundWindow Error %d/n", error);
    std::fflush(stdout);
    return 1;
}

}  // namespace varkoth
