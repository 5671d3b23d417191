// The StartGame command: the page's start parameter string distributed into
// the context, the install folder chosen again and the update run started.
// UI thread only. Also run by the service answer handler with the message of
// a status-1 answer.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/launcher.h"

namespace varkoth {

inline constexpr std::size_t kStartFieldCount = 20;
using StartPieces = std::array<std::string, kStartFieldCount>;

// Splits at "|" into 20 fields counted from 0. Fields never reached stay
// empty; text after the 20th "|" is dropped.
StartPieces SplitStartParams(std::string_view text);

// The fields of the start parameter string that the launcher uses, by the
// names of the context fields they go to.
struct StartFields {
    std::string areaId;       // field 2
    std::string reportHost;   // field 4
    std::string serverId;     // field 8
    std::string resHost1;     // field 11
    std::string resHost2;     // field 12; field 11 when that is empty
    std::string gameVersion;  // field 15
    std::string reportsOff;   // field 16
    std::string canQuit;      // field 17
    std::string use64;        // field 18
    std::string closeForced;  // field 19
};
StartFields ReadStartFields(std::string_view text);

// One plain path element: no "/" or "\", not "." or "..", no control
// characters. Empty passes (it names no element at all).
bool IsSafeFolderName(std::string_view name);

// The game version names a folder below the install folder that the update
// run creates, copies into and later deletes, so it must be a safe folder
// name that names neither the install folder itself (empty) nor the game run
// folder (runDir): the run would copy the installation onto itself and delete
// it. Nor may it name one of the install folder's own files (the version
// record, its temporary file, the journal gameCode + "_log.txt"): no folder
// can be made there, so no root would pass its probe. Names are compared in
// any letter case, as a case-insensitive file system reads them.
bool IsSafeGameVersion(std::string_view version, std::string_view runDir,
                       std::string_view gameCode);

// Accepted once per process: fields 2, 4, 8, 11, 12 (field 11 when empty) and
// 15 to 19 go to the context together with the whole string, then the
// install folder is chosen again and the update run starts. Ignored without a
// trace once a start has been accepted; an over-long string or an unsafe game
// version is refused (journaled) and leaves the start open.
void StartGame(Launcher& launcher, const std::string& startParam);

}  // namespace varkoth
