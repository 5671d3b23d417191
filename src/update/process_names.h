// Finding and ending processes by executable file name (the process's short
// name or the last path element of its first argument).
#pragma once

#include <string>

#include "platform/processes.h"

namespace varkoth {

// Kills every process whose executable name equals name, ignoring case.
void KillProcessesByName(Processes& processes, const std::string& name);
// Id of the first process whose executable name equals name exactly, or 0.
int FindProcessId(Processes& processes, const std::string& name);

}  // namespace varkoth
