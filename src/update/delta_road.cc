/*
 * Fetches and applies a delta package on the patch road, or returns an empty DeltaTried so the
 * caller goes on to the patch package. TryDeltaPackage goes through these steps in order: read the
 * signing keys, fetch the signed list and keep it on road.keptList, judge the list, fetch the
 * package, journal its sizes, stop the watchdog and unpack through a VersionFolderPlacement. It
 * then removes the download file, marks the version folder complete and hands the placement back.
 * An end from the fetch, or cleared caches, ends the road instead.
 */
#include "update/delta_road.h"

#include <filesystem>
#include <fstream>

#include "archive/delta_format.h"
#include "archive/extract_package.h"
#include "net/kept_part.h"
#include "update/fetch.h"
#include "update/folder_completion.h"
#include "update/signed_list.h"
#include "update/version_folder_placement.h"

namespace varkoth {

namespace {

// The bytes of the files the delta makes, from its list; nothing when the
// list cannot be read (the unpacker then refuses the package).
std::optional<std::uint64_t> ChangedBytes(const std::string& path) {
    // Reads the fixed-size prologue, then exactly listBytes of list text. Any short read yields
    // nothing. For example, files of targetSize 100 and 250 sum to 350.
    std::ifstream in(path, std::ios::binary);
    std::string prologue(kDeltaPrologueBytes, '\0');
    if (!in.read(prologue.data(), static_cast<std::streamsize>(prologue.size())))
        return std::nullopt;
    const DeltaPrologue read = ReadDeltaPrologue(prologue);
    if (!read.listBytes)
        return std::nullopt;
    std::string text(*read.listBytes, '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return std::nullopt;
    const std::optional<std::vector<DeltaFile>> files = ParseDeltaList(text);
    if (!files)
        return std::nullopt;
    std::uint64_t bytes = 0;
    for (const DeltaFile& file : *files)
        bytes += file.targetSize;
    return bytes;
}

// Names the two unpacker codes a delta commonly fails with. Any other code is reported by its
// number.
std::string Why(int code) {
    switch (code) {
        case kExtractCannotOpenInput:
            return "a base file is missing or differs from its listed digest";
        case kExtractCrcError:
            return "a result differs from its listed digest";
        default:
            return "unpacker code " + std::to_string(code);
    }
}

// The empty DeltaTried it returns has neither field set, so the caller takes the patch package's
// road.
DeltaTried Dropped(Road& road, const std::string& why) {
    road.Journal("Delta package " + road.run.paths.deltaPackageName + " failed: " + why +
                 ", the patch package instead");
    return {};
}

}  // namespace

DeltaTried TryDeltaPackage(Road& road) {
    Launcher& launcher = road.launcher;
    const RunRecord& run = road.run;
    const RunPaths& p = run.paths;
    DeltaTried tried;
    const std::optional<std::vector<std::string>> keys =
        ParseListKeys(launcher.ctx.settings.manifestKey);
    // Without keys nothing is fetched or journaled, and the road stays a plain patch road.
    if (!keys || keys->empty())
        return tried;
    BeginDownload(road);
    // The list is stored before it is judged, so it stays on the road even when it names no delta.
    road.keptList = KeptList{run.resourceAddress,
                             FetchSignedList(launcher, run.resourceAddress + p.packageListPath)};
    if (!JudgeSignedList(road.keptList->files, *keys, run.gameVersion, p.deltaPackageName).ok())
        return tried;

    Fetched fetched = FetchPackage(road, {p.deltaPackagePath, p.deltaPackageName});
    // A failure text means both addresses failed, so the road falls back to the patch package. An
    // end without one, such as a stop or too little room, is passed on as the road's end.
    if (fetched.end) {
        if (!fetched.failure.empty())
            return Dropped(road, fetched.failure + " on both addresses");
        tried.end = std::move(fetched.end);
        return tried;
    }
    if (launcher.ctx.cachesCleared) {
        tried.end = RoadEnd{};
        return tried;
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(p.downloadFilePath, ec);
    // The line is journaled only when both the file size and the delta's list could be read.
    if (const std::optional<std::uint64_t> changed = ChangedBytes(p.downloadFilePath);
        changed && !ec)
        road.Journal("Delta package " + p.deltaPackageName + ": " + std::to_string(size) +
                     " bytes for " + std::to_string(*changed) + " bytes of changed files");

    // Timer 1 is the download watchdog the fetch installed, and it is stopped before the unpack.
    launcher.platform.ui.StopTimer(1);
    ExtractOptions apply;
    apply.memoryBytes = launcher.ctx.settings.unpackMemory;
    apply.stop = launcher.run.StopToken();
    auto placement = std::make_unique<VersionFolderPlacement>(launcher, run, PackageForm::kDelta);
    // An unpack that returns nothing counts as kExtractCannotCreateOutput, which Why reports as
    // "unpacker code N".
    const int code = placement->Unpack(apply).value_or(kExtractCannotCreateOutput);
    // What the delta could not make the patch package may: its download file
    // goes, never to be continued.
    const bool applied = code == kExtractOk && placement->HoldsExecutable();
    // The download file goes whether or not the delta applied, and its kept part is forgotten, so
    // a later fetch starts afresh.
    std::filesystem::remove(p.downloadFilePath, ec);
    ForgetKeptPart(p.downloadFilePath);
    if (!applied)
        return Dropped(road, code == kExtractOk ? "no executable" : Why(code));
    static_cast<void>(MarkComplete(p.versionFolder));
    road.Journal("7z Find OK");
    tried.placement = std::move(placement);
    return tried;
}

}  // namespace varkoth
