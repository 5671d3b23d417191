// Folder operations: copying a tree, deleting a tree, and what they rest on.
// Single-file failures do not stop them: they do what they can and go on (a
// copy then reports its first failure).
//
// Paths of any length are handled, never cut. Links inside a tree are never
// followed: a link is copied or deleted as a link, never its target, so no
// operation reaches outside the tree it was given. Runs on the caller's thread;
// two operations on the same tree at once are not guarded against.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/owned_fd.h"

namespace varkoth {

// The first entry a copy could not make: its path (below the destination, or
// the source or destination folder itself) and the reason, an errno value.
struct CopyFailure {
    std::string path;
    int error = 0;
    bool operator==(const CopyFailure&) const = default;
};

// Copies the tree of source into destination (created one level deep when
// missing), replacing files, keeping their mode and times; removes nothing.
// A missing source creates nothing. Copying a folder onto itself changes
// nothing; a destination inside the source is not copied into itself. File
// data is cloned or copied in the kernel where the file system allows it.
// Each file is written beside the one it replaces, under a partial entry
// name (".vkpart-<pid>-<n>", the form the sweeps of unfinished entries
// know), and renamed over it once whole: a read-only file is replaced like
// any other, and a copy cut short leaves only a partial name. Devices, pipes
// and sockets are not copied, nor files whose name leaveOut accepts.
//
// The copy goes on past an entry it cannot make and then returns the first
// such failure; nothing when the destination holds every entry of source.
// Files named in skipFiles (paths below source, '/' between names) are left
// out, and so are not counted as missing.
using LeaveOut = std::function<bool(const std::string& name)>;
std::optional<CopyFailure> CopyTree(const std::string& source, const std::string& destination,
                                    const std::set<std::string>& skipFiles = {},
                                    const LeaveOut& leaveOut = {});

// The journal line of a failed copy: "Copy failed <path> (<reason>)".
std::string CopyFailureLine(const CopyFailure& failure);

// Deletes every file below folder; with removeItself 1 also the folders and
// the folder itself. 1 on success or when folder is missing; 0 when the folder
// itself could not be removed. Refuses (0) an empty path, a file-system root
// and the user's home folder.
int DeleteFolder(const std::string& folder, int removeItself);

// True for the folders no operation here deletes or tidies: an empty path, a
// file-system root (the root folder or any mount point) and the user's home
// folder ($HOME and the account's home).
bool IsProtectedFolder(const std::string& path);

// Opens the folder a caller named (links in the path itself are followed as
// any path's are); a path longer than the system's limit is opened piece by
// piece.
OwnedFd OpenFolder(const std::string& path);
// Whether an entry (of any kind, a link not followed) is at path.
bool EntryExists(const std::string& path);
// Removes the empty folder at path.
bool RemoveEmptyFolder(const std::string& path);

// True when something (file or folder) exists at path, links followed.
bool PathExists(const std::string& path);

}  // namespace varkoth
