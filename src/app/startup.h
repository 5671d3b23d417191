// The start-up steps that need no window: install folder, first-run flag,
// start-up values, the first journal lines and the 64-bit test. UI thread,
// before any other thread exists.
#pragma once

#include <string>

#include "core/launcher.h"

namespace varkoth {

// Runs the steps in their order. commandLine is the process's arguments as
// one text; is64Bit the result of the 64-bit test.
void RunStartup(Launcher& launcher, const std::string& commandLine, bool is64Bit);

// The command line after the program name: the arguments joined by blanks.
std::string JoinCommandLine(int argc, char** argv);

// A 64-bit kernel: uname's machine ends in "64".
bool Is64BitKernel();

}  // namespace varkoth
