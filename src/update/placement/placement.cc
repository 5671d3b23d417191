/*
 * Gives a placement that wrote GAME/ directly a start folder: the version folder after a
 * successful copy of the whole named folder, otherwise GAME/.
 */
#include "update/placement/placement.h"

#include "platform/file_tree.h"
#include "update/install/install_layout.h"
#include "update/install/install_tree.h"

namespace varkoth {

StartFolder StartFromCopyOf(Launcher& launcher, const RunPaths& paths,
                            const std::string& wholeFolder) {
    if (auto failure = CopyFolder(wholeFolder, paths.versionFolder)) {
        // The copy's failure is journaled; the result is still a start folder, not an error.
        launcher.WriteJournal(CopyFailureLine(*failure));
        return StartFolder::kRunFolder;
    }
    return StartFolder::kVersionFolder;
}

}  // namespace varkoth
