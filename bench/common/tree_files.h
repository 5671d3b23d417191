// What a road left in a folder, to compare two roads' folders. Header only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace varkoth::bench {

// Relative path and size of every file below a folder, sorted.
inline std::vector<std::pair<std::string, std::uintmax_t>> TreeFiles(
    const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::end(it); it.increment(ec))
        if (it->is_regular_file())
            files.emplace_back(std::filesystem::relative(it->path(), dir).string(),
                               it->file_size());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace varkoth::bench
