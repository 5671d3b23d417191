/*
 * Copies the named folder into the version folder and starts from there; if the copy fails, it
 * journals the failure line and starts from the game run folder instead.
 */
#include "update/placement.h"

#include "update/file_tree.h"

namespace varkoth {

StartFolder StartFromCopyOf(Launcher& launcher, const RunPaths& paths,
                            const std::string& wholeFolder) {
    if (auto failure = CopyFolder(wholeFolder, paths.versionFolder)) {
        launcher.WriteJournal(CopyFailureLine(*failure));
        return StartFolder::kRunFolder;
    }
    return StartFolder::kVersionFolder;
}

}  // namespace varkoth
