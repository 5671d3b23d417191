/*
 * Walks up from the folder to the nearest path that stat can read. It reports that path's device,
 * and the bytes and inodes that statvfs leaves to unprivileged writers.
 */
#include "platform/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

namespace varkoth {

std::optional<FileSystemSpace> ProbeSpace(const std::string& folder) {
    std::filesystem::path at = folder;
    for (;;) {
        struct stat st {};
        struct statvfs vfs {};
        if (::stat(at.c_str(), &st) == 0) {
            if (::statvfs(at.c_str(), &vfs) != 0)
                return std::nullopt;
            return FileSystemSpace{
                static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize,
                vfs.f_files == 0 ? kUnlimitedFiles : static_cast<std::uint64_t>(vfs.f_favail)};
        }
        std::filesystem::path parent = at.parent_path();
        // Stops at the root, or at a relative path with nothing above it: "a" has an empty parent.
        if (parent.empty() || parent == at)
            return std::nullopt;
        at = parent;
    }
}

}  // namespace varkoth
