// The file list of the installed version (file_list.h), kept beside the
// version record so every start can check the game folder against it
// without a request.
//
// It lives in the install folder as kInstalledListName
// (update/install/version_record.h). Only a full package brings one: with
// VARKOTH_FILE_LISTS on, the road fetches the package's list from the
// address that gave the package once the package has passed its checks
// (with signing on, sha256.txt must name the list and its digest), and
// writes it just before the record, so the record's sync
// puts both on the disk. A patch installs without one, and a list kept for
// another version than the record's counts as none. Without a list nothing
// is checked and nothing is fetched.
//
// Update worker only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "update/install/file_list.h"
#include "update/install/installation_check.h"
#include "update/road/road.h"

namespace varkoth {

// Fetches the list of the run's full package into run.fileListText (left
// empty when the operator ships none: no line then). A list that is not the
// package's (bad form, another version, not signed) is journaled as
// "Repair list Error:<why>" and not kept.
void FetchFileList(Road& road, const std::vector<std::string>& keys);

// Writes run.fileListText as the installed list (the old one goes when there
// is none); false when it cannot be written. Before the record.
bool KeepFileList(const RunRecord& run);

// The kept list when it is one for the run's game version.
std::optional<FileList> InstalledFileList(const RunRecord& run);

// "Repair found <n> of <m> files broken", then "Repair <fault> <name>" for
// the first kJournaledBroken of them and "Repair and <k> more" for the rest.
inline constexpr std::size_t kJournaledBroken = 20;
void JournalBrokenFiles(Launcher& launcher, const FileList& list,
                        const std::vector<BrokenFile>& broken);

}  // namespace varkoth
