// Finding and ending processes by executable file name: a process matches
// when its short name (comm) or the last path element of its first argument
// equals the name. Safe from any thread; reads the table once per call.
#pragma once

#include <string>

#include "platform/processes.h"

namespace varkoth {

// Kills every process whose executable name equals name, ignoring the case of
// ASCII letters (bytes of multibyte UTF-8 characters are compared as they
// are). Processes that cannot be killed are skipped.
void KillProcessesByName(Processes& processes, const std::string& name);
// Id of the first process whose executable name equals name byte for byte,
// or 0 when there is none or the table cannot be read.
int FindProcessId(Processes& processes, const std::string& name);

}  // namespace varkoth
