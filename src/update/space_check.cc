/*
 * Checks that planned writes fit on disk. FindShortfall probes each folder, sums the needs per
 * device, adds SpaceMargin and reports the first file system that is short; the two text functions
 * format that result.
 */
#include "update/space_check.h"

#include <limits>

namespace varkoth {

namespace {

// Saturates instead of wrapping, so a huge need still reads as too large.
std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::string MissingMegabytes(const SpaceShortfall& shortfall) {
    // Rounds up: 1 missing byte shows 1, and exactly 2 MiB shows 2.
    return std::to_string(shortfall.missingBytes / kMiB + (shortfall.missingBytes % kMiB != 0));
}

}  // namespace

std::uint64_t SpaceMargin(std::uint64_t need) {
    // The 64 MiB floor applies up to 1280 MiB of need; a need of 2048 MiB keeps about 102 MiB
    // free.
    return std::max(need / 20, 64 * kMiB);
}

std::optional<SpaceShortfall> FindShortfall(const std::vector<SpaceNeed>& needs,
                                            const SpaceProbe& probe) {
    struct FileSystem {
        std::string firstFolder;
        std::uint64_t need = 0;
        std::uint64_t available = 0;
    };
    // The linear search keeps devices in first-seen order, which decides which shortfall is
    // reported; available comes from the device's first probe.
    std::vector<std::pair<std::uint64_t, FileSystem>> systems;  // by device, in order of need
    for (const SpaceNeed& need : needs) {
        if (need.bytes == 0)
            continue;
        std::optional<FileSystemSpace> space = probe(need.folder);
        if (!space)
            continue;
        auto it = systems.begin();
        while (it != systems.end() && it->first != space->device)
            ++it;
        if (it == systems.end())
            it = systems.insert(systems.end(), {space->device, {need.folder, 0, space->available}});
        it->second.need = AddCapped(it->second.need, need.bytes);
    }
    for (const auto& [device, fs] : systems) {
        // Example: two folders on one device needing 500 MiB each require 1064 MiB; with 1000 MiB
        // free, 64 MiB are missing.
        const std::uint64_t required = AddCapped(fs.need, SpaceMargin(fs.need));
        if (required > fs.available)
            return SpaceShortfall{fs.firstFolder, required - fs.available};
    }
    return std::nullopt;
}

std::vector<SpaceNeed> UnpackNeeds(const RunPaths& paths, int patch, std::uint64_t unpacked) {
    std::vector<SpaceNeed> needs = {{paths.versionFolder, unpacked}};
    if (patch == 0 && paths.baseFolder != paths.versionFolder)
        needs.push_back({paths.baseFolder, unpacked});
    needs.push_back({paths.runFolder, unpacked});
    return needs;
}

std::string SpaceJournalLine(const SpaceShortfall& shortfall) {
    return "Not enough disk space in " + shortfall.folder +
           ", MB missing:" + MissingMegabytes(shortfall);
}

std::string SpacePromptText(const SpaceShortfall& shortfall) {
    return "磁盘空间不足(" + shortfall.folder + " 还缺少 " + MissingMegabytes(shortfall) +
           " MB)，是否确定重新下载？";
}

}  // namespace varkoth
