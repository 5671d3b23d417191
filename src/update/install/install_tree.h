// The update's own rules over the install folder's trees: a copy that leaves
// the update's own files where they are, the sweep of what an interrupted
// extraction left, and the install folder tidied down to one version. The
// folder operations themselves are platform/file_tree.h's: links are never
// followed, single-file failures do not stop them, any path length is
// handled. On the caller's thread.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "core/launcher_context.h"
#include "platform/file_tree.h"

namespace varkoth {

// Copies the tree of source into destination as CopyTree does, leaving out
// the update's own files: entries an extraction left unfinished, the
// incomplete mark, download files and their records. They describe the
// folder they are in and go nowhere else: a copy that took them along would,
// say, mark GAME/ incomplete for good. Files named in skipFiles (paths below
// source, '/' between names) are left out too, and so are not counted as
// missing.
std::optional<CopyFailure> CopyFolder(const std::string& source, const std::string& destination,
                                      const std::set<std::string>& skipFiles = {});

// Removes the files below folder that an interrupted extraction left under
// their temporary names. Copies never take them along.
void RemovePartialEntries(const std::string& folder);

// Removes what the installation of keptVersion does not need below folder:
// folders whose path contains the base version of keptVersion, defaultRunDir
// or keptVersion stay with their content, and so do files named "7zdec.exe",
// "microversion.txt" and gameCode + "_log.txt"; everything else goes, and so
// do folders left empty. 1 when folder is missing or was removed at the end,
// 0 otherwise. Refuses (0) an empty path, a file-system root and the user's
// home folder.
int CleanInstallFolder(const LauncherContext& ctx, const std::string& folder,
                       const std::string& keptVersion);

}  // namespace varkoth
