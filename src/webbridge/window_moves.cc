/*
 * Carries out the page's window commands. MoveWnd reads "dx|dy" and moves the main window by that
 * offset, with each coordinate sum clamped to the int range. WobbleWnd shakes the window through a
 * UI timer that calls WobbleStep. The shake's base corner, its moves left and its random generator
 * live in the launcher's PageState and persist between timer ticks and repeated WobbleWnd calls.
 */
#include "webbridge/window_moves.h"

#include <cctype>
#include <climits>

#include "webbridge/command_argument.h"

namespace varkoth {

namespace {

// The leading integer as C's atoi reads it (blanks, a sign, digits), clamped
// to the int range instead of overflowing.
int LeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // The value is capped at INT_MAX + 1 so the loop never overflows long long, and so
        // "-2147483648" negates to exactly INT_MIN. A positive value over the limit is cut to
        // INT_MAX below; for example, "99999999999" gives INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

int ClampedSum(int a, int b) {
    long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(sum < INT_MIN ? INT_MIN : sum > INT_MAX ? INT_MAX : sum);
}

int WobbleOffset(std::minstd_rand& random) {
    // random() % 40 lies in 0..39, so the offset lies in -20..19.
    return static_cast<int>(random() % 40) - 20;
}

void WobbleStep(Launcher& launcher) {
    PageState& page = launcher.page;
    int dx = WobbleOffset(page.wobbleRandom);
    int dy = WobbleOffset(page.wobbleRandom);
    // Offsets are taken from the base corner, not from the current position, so successive moves
    // do not drift away.
    launcher.platform.window.MoveTo({page.wobbleBase.x + dx, page.wobbleBase.y + dy});
    // Counting down to zero stops the timer; a count already at or below zero also stops it.
    if (--page.wobbleMovesLeft <= 0)
        launcher.platform.ui.StopTimer(kWobbleTimerId);
}

}  // namespace

std::optional<Point> ParseMoveOffset(std::string_view text) {
    std::size_t bar = text.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    // Only the first "|" splits. "1|2|3" gives {1, 2} because the right side is read up to its
    // first non-digit, and "x|5" gives {0, 5}.
    return Point{LeadingInt(text.substr(0, bar)), LeadingInt(text.substr(bar + 1))};
}

void MoveWnd(Launcher& launcher, const std::string& argument) {
    if (!AcceptArgument(launcher, "MoveWnd", argument, kShortArgumentLimit))
        return;
    auto offset = ParseMoveOffset(argument);
    if (!offset)
        return;
    Window& window = launcher.platform.window;
    Point at = window.Position();
    window.MoveTo({ClampedSum(at.x, offset->x), ClampedSum(at.y, offset->y)});
}

void WobbleWnd(Launcher& launcher) {
    PageState& page = launcher.page;
    // The base corner is taken only when no shake is running, so a restart shakes around the same
    // corner and not around a displaced position.
    if (page.wobbleMovesLeft <= 0)
        page.wobbleBase = launcher.platform.window.Position();
    page.wobbleMovesLeft = kWobbleMoves;
    launcher.platform.ui.StartTimer(kWobbleTimerId, kWobblePauseMs,
                                    [&launcher] { WobbleStep(launcher); });
    // The first move happens at once and brings the count from 50 to 49; the timer makes the other
    // 49 moves.
    WobbleStep(launcher);
}

}  // namespace varkoth
