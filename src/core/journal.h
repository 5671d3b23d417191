// The launcher's journal: one time-stamped line per event, "HHMMSS-message",
// appended to <installDir><gameCode>_log.txt and (modes 0 and 1) to the
// context's journal trail followed by "|".
//
// Mode 0 appends; mode 1 empties the file first (the "Init " line of each
// launch); mode 2 appends to the file only (the command-line line). The file
// path is fixed at the first write and never changes afterwards, even when
// installDir does. Safe from any thread: one line at a time, in the same order
// in the file and in the trail. Never fails its caller: a line that cannot be
// written to the file is still in the trail.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/launcher_context.h"
#include "platform/clock.h"

namespace varkoth {

class Journal {
  public:
    Journal(LauncherContext& ctx, const Clock& clock) : ctx_(ctx), clock_(clock) {}

    void WriteJournal(std::string_view message, int mode = 0);
    // Empty until the first write.
    std::string Path() const;

  private:
    LauncherContext& ctx_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::string path_;  // guarded by mutex_
};

}  // namespace varkoth
