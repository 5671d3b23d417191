/*
 * Hit tests, centring and menu-label conversion for the frameless main window. Drag areas are
 * fixed coordinate bands. Click areas are looked up in kChromeButtons in table order. Labels have
 * Windows '&' access keys rewritten as GTK '_' ones.
 */
#include "window/window_chrome.h"

namespace varkoth {

bool InDragArea(int x, int y) {
    // The top band covers x 1..946 and y 1..89, and the left band covers x 1..289 and y 1..669.
    // Otherwise the middle block decides: (600, 120) is in it, while (500, 120) is in no band and
    // returns false.
    if (x > 0 && ((x < 947 && y > 0 && y < 90) || (x < 290 && y > 0 && y < 670)))
        return true;
    return x > 519 && x < 789 && y > 0 && y < 142;
}

ChromeClick ClickAt(int x, int y) {
    // The minimise button (1001..1039 x 36..73) is the window's own: a player
    // looks for one beside the close button, outside every drag area.
    for (const ChromeButton& button : kChromeButtons) {
        const Rect& a = button.area;
        // The test is half-open and the first matching entry wins. For example, close answers for
        // x 950..988 and y 36..73.
        if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height)
            return button.click;
    }
    return ChromeClick::None;
}

Point CentreOn(const Rect& workArea, int width, int height) {
    // Integer division rounds the offset down. A work area of {0, 0, 1920, 1080} and the 1100x670
    // window give (410, 205); a window larger than the area gives a negative offset.
    return {workArea.x + (workArea.width - width) / 2, workArea.y + (workArea.height - height) / 2};
}

std::string MnemonicLabel(std::string_view text) {
    std::string label;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') {
            // "A&&B" becomes "A&B", a lone '&' (even the last character) becomes '_', and "移动(&M)"
            // becomes "移动(_M)".
            if (i + 1 < text.size() && text[i + 1] == '&') {
                label += '&';
                ++i;
            } else {
                label += '_';
            }
        } else if (c == '_') {
            label += "__";
        } else {
            label += c;
        }
    }
    return label;
}

}  // namespace varkoth
