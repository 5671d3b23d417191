// Free space and free files of the file system that holds a folder, as the space checks of
// the update run read it (statvfs). Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varkoth {

inline constexpr std::uint64_t kUnlimitedFiles = UINT64_MAX;

struct FileSystemSpace {
    std::uint64_t device = 0;     // st_dev: folders on one file system share it
    std::uint64_t available = 0;  // bytes an unprivileged writer may still use
    // Files (inodes) an unprivileged writer may still make; kUnlimitedFiles
    // on a file system that makes them as it goes (it reports no count).
    std::uint64_t availableFiles = kUnlimitedFiles;
};

// The file system of folder, or of its nearest existing parent when the
// folder is not made yet; nothing when neither can be read.
std::optional<FileSystemSpace> ProbeSpace(const std::string& folder);

}  // namespace varkoth
