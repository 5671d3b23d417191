/*
 * Turns per-folder needs into per-file-system totals and compares each with the space a probe
 * reports, returning the first one short. The Needs functions build those needs for the two
 * install roads, and the text functions word a shortfall. Sums saturate at the 64-bit maximum
 * instead of wrapping.
 */
#include "update/install/space_check.h"

#include <algorithm>
#include <limits>

namespace varkoth {

namespace {

constexpr std::uint64_t kFileMargin = 1024;

std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::string MissingMegabytes(const SpaceShortfall& shortfall) {
    // Rounds up: 1 byte missing shows as 1, exactly 2 MiB as 2, 2 MiB and one byte as 3.
    return std::to_string(shortfall.missingBytes / kMiB + (shortfall.missingBytes % kMiB != 0));
}

}  // namespace

std::uint64_t SpaceMargin(std::uint64_t need) {
    // Needs under 1,280 MiB get 64 MiB; 2 GiB gets a twentieth, about 102 MiB.
    return std::max(need / 20, 64 * kMiB);
}

std::optional<SpaceShortfall> FindShortfall(const std::vector<SpaceNeed>& needs,
                                            const SpaceProbe& probe) {
    struct FileSystem {
        std::string firstFolder;
        SpaceNeed need;
        FileSystemSpace space;
    };
    std::vector<FileSystem> systems;  // in order of need
    for (const SpaceNeed& need : needs) {
        // An empty need is not probed, so OnePassNeeds' version folder with no download to come
        // adds nothing.
        if (need.bytes == 0 && need.files == 0)
            continue;
        std::optional<FileSystemSpace> space = probe(need.folder);
        if (!space)
            continue;
        // Folders on one device share one entry, named by the first folder seen there, with their
        // needs summed.
        auto it = std::find_if(systems.begin(), systems.end(), [&](const FileSystem& fs) {
            return fs.space.device == space->device;
        });
        if (it == systems.end())
            it = systems.insert(systems.end(), {need.folder, {}, *space});
        it->need.bytes = AddCapped(it->need.bytes, need.bytes);
        it->need.files = AddCapped(it->need.files, need.files);
    }
    for (const FileSystem& fs : systems) {
        if (fs.need.bytes > 0) {
            // Example: 1,000 MiB needed with 1,050 MiB available gives a 64 MiB margin, 1,064
            // required, 14 MiB missing. Bytes are checked before files, so a shortfall carries
            // exactly one nonzero count.
            const std::uint64_t required = AddCapped(fs.need.bytes, SpaceMargin(fs.need.bytes));
            if (required > fs.space.available)
                return SpaceShortfall{fs.firstFolder, required - fs.space.available, 0};
        }
        // A file system reporting kUnlimitedFiles skips the file check; 10,000 files need 11,024
        // free, the margin staying 1,024 up to 20,480 files.
        if (fs.need.files > 0 && fs.space.availableFiles != kUnlimitedFiles) {
            const std::uint64_t required =
                AddCapped(fs.need.files, std::max(fs.need.files / 20, kFileMargin));
            if (required > fs.space.availableFiles)
                return SpaceShortfall{fs.firstFolder, 0, required - fs.space.availableFiles};
        }
    }
    return std::nullopt;
}

std::vector<SpaceNeed> CopyRoadNeeds(const RunPaths& paths, Package package,
                                     UnpackedSize unpacked) {
    const SpaceNeed each{{}, unpacked.bytes, unpacked.entries};
    std::vector<SpaceNeed> needs = {{paths.versionFolder, each.bytes, each.files}};
    // With a patch, or when the base folder is the version folder, the base folder gets no entry
    // of its own.
    if (package == Package::kFull && paths.baseFolder != paths.versionFolder)
        needs.push_back({paths.baseFolder, each.bytes, each.files});
    needs.push_back({paths.runFolder, each.bytes, each.files});
    return needs;
}

std::vector<SpaceNeed> OnePassNeeds(const RunPaths& paths, UnpackedSize unpacked,
                                    std::uint64_t comingDownload) {
    return {{paths.versionFolder, comingDownload, 0},
            {paths.baseFolder, unpacked.bytes, unpacked.entries},
            {paths.runFolder, unpacked.bytes, unpacked.entries}};
}

std::string SpaceJournalLine(const SpaceShortfall& shortfall) {
    // A zero byte count marks a file shortfall, since FindShortfall sets only one of the two
    // counts.
    if (shortfall.missingBytes == 0)
        return "Not enough disk space in " + shortfall.folder +
               ", files missing:" + std::to_string(shortfall.missingFiles);
    return "Not enough disk space in " + shortfall.folder +
           ", MB missing:" + MissingMegabytes(shortfall);
}

std::string SpacePromptText(const SpaceShortfall& shortfall) {
    if (shortfall.missingBytes == 0)
        return "磁盘空间不足(" + shortfall.folder + " 还缺少 " +
               std::to_string(shortfall.missingFiles) + " 个文件)，是否确定重新下载？";
    return "磁盘空间不足(" + shortfall.folder + " 还缺少 " + MissingMegabytes(shortfall) +
           " MB)，是否确定重新下载？";
}

}  // namespace varkoth
