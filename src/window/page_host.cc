/*
 * Holds the view host's display-free decisions: whether finished markup starts the fingerprint
 * thread and whether a context menu shows for a given mode and target.
 */
#include "window/page_host.h"

namespace varkoth {

bool MarkupStartsFingerprint(std::string_view markup) {
    // True exactly when the marker text is absent anywhere in the markup.
    return markup.find(kCheckRunMarker) == std::string_view::npos;
}

bool ShowsEngineMenu(int mode, MenuTarget target) {
    switch (mode) {
        case 0:
            return false;
        case 2:
            return target == MenuTarget::Control || target == MenuTarget::Selection;
        case 3:
            return target == MenuTarget::Selection;
        // Covers mode 1, negative modes and any other unlisted mode.
        default:
            return true;
    }
}

}  // namespace varkoth
