// Packing files into a 7z archive with the 7-Zip command line program (7zz,
// Debian's 7zip), run with an argument vector through GLib: no shell sees the
// names. The files are handed over in a UTF-8 list file with wildcard matching
// off, so every name is taken literally.
#pragma once

#include <string>
#include <vector>

namespace varkoth::mkpackage {

struct SevenZipResult {
    bool ok = false;
    std::string message;  // what went wrong, with 7zz's own error output
};

// Creates (or replaces) archive from the files, given relative to folder.
// level is 7-Zip's compression level 0 to 9; switches are more of 7-Zip's
// switches (a solid block size, say).
SevenZipResult PackFiles(const std::string& archive, const std::string& folder,
                         const std::vector<std::string>& files, int level,
                         const std::string& program = "7zz",
                         const std::vector<std::string>& switches = {});

}  // namespace varkoth::mkpackage
