// Landlock, the kernel's unprivileged file-system sandbox, as the unpacker
// uses it: once restricted, a process may touch the file system only where
// the ruleset allows, whatever paths it is fed. Raw system calls over
// <linux/landlock.h>; rights a newer ABI adds are used where the running
// kernel offers them.
#pragma once

#include <string>
#include <vector>

namespace varkoth {

// The highest Landlock ABI this kernel offers; 0 when it offers none (an old
// kernel, Landlock not among the boot's security modules, or a seccomp
// filter that refuses the call).
int LandlockAbi();

struct LandlockPlan {
    // Beneath this open folder: list folders, make folders and files, write
    // files, remove or replace files, remove empty folders. -1: nowhere.
    int writableFolder = -1;
    // A second such folder (the unpacker's second output); -1: none.
    int secondWritableFolder = -1;
    // Beneath this open folder: read files and list folders (the base
    // folder a delta package is applied against); -1: none.
    int readableFolder = -1;
    // Beneath these paths (folders or files): read files. Missing ones are
    // skipped.
    std::vector<std::string> readablePaths;
};

// Restricts this process and its future children for good: no other
// file-system access (no execution, links, devices, renames across
// folders), and where the ABI can say so no TCP and no signals or abstract
// sockets beyond the process. Needs no_new_privs. False when Landlock is
// unavailable or refused a step; the process is then as free as before.
bool RestrictWithLandlock(const LandlockPlan& plan);

}  // namespace varkoth
