// Whether a folder the update fills holds a whole installation.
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
// The mark is the empty file kIncompleteMark in the folder. Plain functions,
// any thread; two runs on one folder at once are not guarded against.
#pragma once

#include <string>

namespace varkoth {

inline constexpr char kIncompleteMark[] = ".varkoth-incomplete";

// Marks folder (ending in "/") incomplete; false when the mark cannot be
// made, and then nothing may be written into the folder.
bool MarkIncomplete(const std::string& folder);
// Removes the mark once the folder is whole.
void MarkComplete(const std::string& folder);
bool IsIncomplete(const std::string& folder);

}  // namespace varkoth
