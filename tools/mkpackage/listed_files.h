// The file list written beside each full package (update/install/file_list.h): the
// name, size and SHA-256 of every file the package installs, which lets the
// launcher check an installation file by file and repair only what broke.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "update/install/file_list.h"

namespace varkoth::mkpackage {

// The entries for files (relative to folder, "/"-separated, sorted), each
// read once; nothing (with the name in *failure) when one cannot be read or
// its name may not stand in a list.
std::optional<std::vector<ListedFile>> ListedFiles(const std::string& folder,
                                                   const std::vector<std::string>& files,
                                                   std::string* failure);

// Writes the list text to path and reads it back with the launcher's own
// parser; false (with why in *failure) when either fails.
bool WriteFileList(const std::string& path, const std::string& version,
                   const std::vector<ListedFile>& files, std::string* failure);

}  // namespace varkoth::mkpackage
