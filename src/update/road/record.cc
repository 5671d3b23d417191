/*
 * Writes the version record once the files are placed, then removes the old version folder, and
 * returns the folder the game starts from.
 */
#include "update/road/record.h"

#include "platform/file_tree.h"
#include "update/install/install_layout.h"
#include "update/install/version_record.h"
#include "update/road/installed_list.h"

namespace varkoth {

StartFolder RecordVersion(Road& road, Placement& placement) {
    const RunRecord& run = road.run;
    const RunPaths& p = run.paths;
    try {
        // Short-circuit order: a file list that cannot be kept means no record is written, and
        // either failure lets the placement name the start folder.
        if (!KeepFileList(run) || !WriteVersionRecord(p.recordPath, run.gameVersion, p.runFolder))
            return placement.WithoutRecord();
        road.Journal("Write Ver" + run.gameVersion);
        // Equal versions mean the version folder is the base folder, which stays.
        if (p.baseVersion != run.gameVersion)
            DeleteFolder(p.versionFolder, 1);
        road.Journal("Delete Old ");
        return StartFolder::kRunFolder;
    } catch (const std::exception&) {
        // An exception from the record or the deletion starts the game from the version folder.
        return StartFolder::kVersionFolder;
    }
}

}  // namespace varkoth
