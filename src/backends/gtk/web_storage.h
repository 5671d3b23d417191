// Where the page's website data lives between starts: the operator's
// cookies (the sign-in), local storage and the like in
// $XDG_DATA_HOME/varkoth-launcher/web/ (cookies in cookies.sqlite), the
// engine's caches in $XDG_CACHE_HOME/varkoth-launcher/web/; both launcher
// folders and the web folders are the user's alone (mode 0700, also when
// they were there before). Session cookies end with the launcher, as in a
// browser. When a folder cannot be made the page still works, with nothing
// kept, and standard error says why.
//
// UI thread only, before the view is made.
#pragma once

#include <webkit2/webkit2.h>

namespace varkoth {

// A new web context (owned by the caller) whose website data is kept there.
WebKitWebContext* MakePersistentWebContext();

}  // namespace varkoth
