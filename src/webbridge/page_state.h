// Process-wide flags of the page side. UI thread only.
#pragma once

namespace varkoth {

struct PageState {
    bool progressStartSent = false;  // never reset
    bool progressEndSent = false;    // never reset
};

}  // namespace varkoth
