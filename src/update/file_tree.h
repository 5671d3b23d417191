// Folder operations of the update engine: copying a tree, deleting a tree and
// tidying the install folder. Single-file failures are skipped silently; the
// operations do what they can and go on.
//
// Paths of any length are handled, never cut. Links inside a tree are never
// followed: a link is copied or deleted as a link, never its target, so no
// operation reaches outside the tree it was given. Runs on the caller's thread;
// two operations on the same tree at once are not guarded against.
#pragma once

#include <string>

#include "shell/launcher_context.h"

namespace varkoth {

// Copies the tree of source into destination (created one level deep when
// missing), replacing files, keeping their mode and times; removes nothing.
// A missing source creates nothing. Copying a folder onto itself changes
// nothing; a destination inside the source is not copied into itself. File
// data is cloned or copied in the kernel where the file system allows it.
// A read-only file in the destination is not replaced.
void CopyFolder(const std::string& source, const std::string& destination);

// Deletes every file below folder; with removeItself 1 also the folders and
// the folder itself. 1 on success or when folder is missing; 0 when the folder
// itself could not be removed. Refuses (0) an empty path, a file-system root
// and the user's home folder.
int DeleteFolder(const std::string& folder, int removeItself);

// Removes what the installation of keptVersion does not need below folder:
// folders whose path contains the base version of keptVersion, defaultRunDir
// or keptVersion stay with their content, and so do files named "7zdec.exe",
// "microversion.txt" and gameCode + "_log.txt"; everything else goes, and so
// do folders left empty. 1 when folder is missing or was removed at the end,
// 0 otherwise. Refuses (0) an empty path, a file-system root and the user's
// home folder.
int CleanInstallFolder(const LauncherContext& ctx, const std::string& folder,
                       const std::string& keptVersion);

// True for the folders no operation here deletes or tidies: an empty path, a
// file-system root (the root folder or any mount point) and the user's home
// folder ($HOME and the account's home).
bool IsProtectedFolder(const std::string& path);

}  // namespace varkoth
