// Nothing dragged in from another program can be dropped on the launcher's
// windows: a file or an address dropped on the web view would otherwise
// replace the operator's page. Drags that start inside the launcher (in the
// page itself) are left alone. Installed once, on the UI thread, after GTK
// is initialised; it sits in front of GTK's own event handling.
#pragma once

namespace varkoth {

void RefuseOutsideDrops();

}  // namespace varkoth
