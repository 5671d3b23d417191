#include "window/window_chrome.h"

namespace varkoth {

bool InDragArea(int x, int y) {
    if (x > 0 && ((x < 947 && y > 0 && y < 90) || (x < 290 && y > 0 && y < 670)))
        return true;
    return x > 519 && x < 789 && y > 0 && y < 142;
}

ChromeClick ClickAt(int x, int y) {
    if (y >= 100 && y <= 131) {
        struct Band {
            int x0, x1;
            ChromeClick click;
        };
        static constexpr Band kBands[] = {{313, 404, ChromeClick::Link1},
                                          {426, 518, ChromeClick::Link2},
                                          {791, 884, ChromeClick::Link3},
                                          {903, 997, ChromeClick::Link4},
                                          {1060, 1080, ChromeClick::Cache}};
        for (const Band& band : kBands)
            if (x >= band.x0 && x <= band.x1)
                return band.click;
        return ChromeClick::None;
    }
    if (y < 36 || y > 73)
        return ChromeClick::None;
    if (x >= 950 && x <= 988)
        return ChromeClick::Close;
    // Right of the close button, outside every drag area: a player looks for
    // a minimise button beside the close one.
    if (x >= 1001 && x <= 1039)
        return ChromeClick::Minimise;
    return ChromeClick::None;
}

Point CentreOn(const Rect& workArea, int width, int height) {
    return {workArea.x + (workArea.width - width) / 2, workArea.y + (workArea.height - height) / 2};
}

std::string MnemonicLabel(std::string_view text) {
    std::string label;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') {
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
