// Process-wide values of the page side. UI thread only.
#pragma once

#include <random>

#include "platform/window.h"

namespace varkoth {

struct PageState {
    bool progressStartSent = false;  // never reset
    bool progressEndSent = false;    // never reset

    // The window shake runs on a UI timer: the corner it shakes around and
    // the moves still to come.
    Point wobbleBase;
    int wobbleMovesLeft = 0;
    std::minstd_rand wobbleRandom{std::random_device{}()};
};

}  // namespace varkoth
