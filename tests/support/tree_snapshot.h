// A snapshot of a folder tree for comparisons in tests: every entry below the
// root as relative path -> content ("<dir>" for folders, "-> target" for
// links), optionally with the permission bits.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace varkoth::test {

inline std::map<std::string, std::string> TreeSnapshot(const std::string& root,
                                                       bool withModes = false) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    if (!fs::exists(root))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const std::string path = it->path().string();
        std::string value;
        if (it->is_symlink())
            value = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            value = "<dir>";
        else
            value = ReadFile(path);
        struct stat st {};
        if (withModes && !it->is_symlink() && ::stat(path.c_str(), &st) == 0)
            value += " mode " + std::to_string(st.st_mode & 0777);
        tree[fs::relative(it->path(), root).string()] = value;
    }
    return tree;
}

}  // namespace varkoth::test
