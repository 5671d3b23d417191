// "patcherinfo.log", the hall link's small text log: one entry per line. Each
// entry opens the file for appending (creating it), writes the line in one
// call and closes it again, so other processes can write the same file.
// Failures are ignored. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

void AppendPatcherInfo(const std::string& path, std::string_view entry);

}  // namespace varkoth
