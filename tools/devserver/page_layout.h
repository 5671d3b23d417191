// Where the stand-in's pages put the controls a player clicks, in pixels of
// the launcher's page view (750 x 408). The end-to-end tests and the demo
// script click these points; the pages place the controls there with fixed
// positions so that the points hold whatever the fonts.
#pragma once

namespace varkoth::devserver {

struct PagePoint {
    int x;
    int y;
};

inline constexpr int kViewWidth = 750;
inline constexpr int kViewHeight = 408;

// Platform page: the sign-in button.
inline constexpr PagePoint kSignInButton{375, 262};
// Both pages: the clear-caches button.
inline constexpr PagePoint kClearCachesButton{664, 30};
// Server list: the button of server i (0-based) is kServerButton shifted down
// by i * kServerButtonStep.
inline constexpr PagePoint kServerButton{195, 127};
inline constexpr int kServerButtonStep = 58;

}  // namespace varkoth::devserver
