// The progress operation: the page's "progressvalue1" and the progress
// milestones. UI thread only (the download reaches it through UiDispatch).
#pragma once

#include <string>

#include "core/launcher.h"
#include "net/download.h"  // kProgressMilestones

namespace varkoth {


// text for the page, percent, mode 1 (update progress) or 0 (display only).
void Progress(Launcher& launcher, const std::string& text, int percent, int mode);
// The window's progress message: percent P becomes "%f" of P/100, mode 1.
void ProgressMessage(Launcher& launcher, int percent);

}  // namespace varkoth
