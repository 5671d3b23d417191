// The local version record in the install folder: the version GAME/ holds,
// vouched for only once all of it is on the disk. Its first line is the
// version; a missing, unreadable or empty record reads as "0". On the
// caller's thread.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

// The version record's name in the install folder, and what its temporary
// file adds to it while a new record is written.
inline constexpr char kVersionRecordName[] = "microversion.txt";
inline constexpr char kVersionRecordTemporarySuffix[] = ".new";
// The installed version's file list, beside the record (installed_list.h).
inline constexpr char kInstalledListName[] = "installed_files.txt";

// The local version: the record's first line without its line end, or "0"
// when the record is missing, unreadable or empty.
std::string ReadVersionRecord(const std::string& recordPath);
// Replaces the record with the bare version text (no line end). The old record
// stays whole until the new one is complete, and the new one reaches the disk
// only after what it vouches for: every file written on the file system of
// gameFolder is synced first (syncfs), the record is written beside itself,
// synced, renamed into place and its folder synced. False when it cannot be
// written or made durable; then the new record is not left behind (when only
// the folder's sync failed, after the rename, no record is left at all).
bool WriteVersionRecord(const std::string& recordPath, std::string_view version,
                        const std::string& gameFolder);
// Removes the record and puts its removal on the disk (its folder synced)
// before the folders it vouched for change. True when it is gone (or was not
// there) and the folder is synced.
bool RemoveVersionRecord(const std::string& recordPath);
// Whether the record could be written now (its temporary file can be made;
// nothing is left behind).
bool CanWriteVersionRecord(const std::string& recordPath);

}  // namespace varkoth
