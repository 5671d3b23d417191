// The version folder's download files before a package download: at most
// one stays, this run's. A part of the same package that an earlier attempt
// kept (net/kept_part.h: a run stopped by the watchdog, a broken transfer, a
// launcher that was killed) becomes this run's download file, record and
// all, so the download continues it; every other download file and record
// goes, so none of them ever reaches the game run folder. On the run's
// thread.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

// versionFolder ends in '/'; download files are named gameCode + "_Game" ...
// ".dat"; package is the package path without its run counter.
void PrepareDownloadFile(const std::string& versionFolder, const std::string& gameCode,
                         const std::string& package, const std::string& downloadPath);

// A download file's name (<gameCode>_Game<14-digit run stamp>.dat) or its
// record's (.resume, .resume.new): the update's own files, no part of a game.
bool IsDownloadFileName(std::string_view name);

// Removes the download files and records in folder, once its installation is
// whole and none of them is needed any more.
void RemoveDownloadFiles(const std::string& folder);

}  // namespace varkoth
