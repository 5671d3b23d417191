// Whether a folder the update fills holds a whole installation, on the disk
// as well as in the running system.
//
// The rule: a folder is marked incomplete before the first byte is written
// into it and the mark is removed after the last, so a launcher killed (or a
// copy failing) in between leaves a folder that no later run takes for an
// installation. The version folder carries the mark while a package unpacks
// into it, the base folder while the base refresh copies into it (for a base
// version the two are one folder). A folder without the mark counts as
// complete, as folders made by launchers before the mark existed do. The game
// run folder has its own rule: the version record, removed before the copy
// into it and written after.
//
// A power cut loses whatever the disk was not yet given, and file systems
// write names (journalled, in order) long before file data, so each change of
// the mark waits for the disk: a new mark is on the disk (the folder synced)
// before anything is written into the folder, and every file written on the
// folder's file system is on the disk (one syncfs) before the mark goes, the
// folder synced after. A sync that fails fails the step: the mark stays.
//
// The mark is the empty file kIncompleteMark in the folder. Plain functions,
// any thread; two runs on one folder at once are not guarded against.
#pragma once

#include <string>

namespace varkoth {

inline constexpr char kIncompleteMark[] = ".varkoth-incomplete";

// Marks folder (ending in "/") incomplete, the mark on the disk; false when
// it cannot be made or synced (a mark made here is then taken back), and then
// nothing may be written into the folder.
[[nodiscard]] bool MarkIncomplete(const std::string& folder);
// Removes the mark once the folder is whole: its file system synced first,
// the folder after. False, the mark kept, when a sync or the removal fails;
// true when there is no mark.
[[nodiscard]] bool MarkComplete(const std::string& folder);
bool IsIncomplete(const std::string& folder);

}  // namespace varkoth
