// Folder operations of the update engine. Single-file failures are skipped
// silently; paths of any length are handled, never cut.
#pragma once

#include <string>

#include "shell/launcher_context.h"

namespace varkoth {

// Copies the tree of source into destination, replacing files; removes
// nothing. A missing source creates nothing.
void CopyFolder(const std::string& source, const std::string& destination);
// Deletes every file below folder; with removeItself 1 also the folders and
// the folder itself. 1 on success or when folder is missing; 0 when the folder
// itself could not be removed. Refuses (0) an empty path, "/" and the home
// folder.
int DeleteFolder(const std::string& folder, int removeItself);
// Removes what the installation of keptVersion does not need below folder.
int CleanInstallFolder(const LauncherContext& ctx, const std::string& folder,
                       const std::string& keptVersion);

}  // namespace varkoth
