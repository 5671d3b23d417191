/*
 * Tries a patch's delta package before its patch package. DeltaListed and TryDeltaPackage both
 * require the signed package list to name the delta. TryDeltaPackage then downloads the delta,
 * reads its file list and applies it either straight into GAME/ through DeltaPlacement or into a
 * version folder seeded from the base through VersionFolderPlacement. A delta that fails or lacks
 * the executable is journaled and yields an empty DeltaTried, which sends the caller on to the
 * patch package; after an apply attempt the delta's download file is removed and never continued.
 */
#include "update/road/delta_road.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "archive/delta_format.h"
#include "archive/extract_package.h"
#include "net/kept_part.h"
#include "platform/file_tree.h"
#include "update/install/folder_completion.h"
#include "update/install/install_layout.h"
#include "update/install/install_tree.h"
#include "update/placement/delta_placement.h"
#include "update/placement/version_folder_placement.h"
#include "update/road/fetch.h"
#include "update/sources/signed_list.h"

namespace varkoth {

namespace {

// The files the delta makes, from its list; nothing when the list cannot be
// read (the unpacker then refuses the package).
std::optional<std::vector<DeltaFile>> ReadDeltaList(const std::string& path) {
    // The fixed-size prologue comes first and gives listBytes, the length of the list text after
    // it; a file too short for either read yields nothing.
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
    return ParseDeltaList(text);
}

std::uint64_t TargetBytes(const std::vector<DeltaFile>& files) {
    std::uint64_t bytes = 0;
    for (const DeltaFile& file : files)
        bytes += file.targetSize;
    return bytes;
}

// Straight into GAME/ when the version folder holds no copy of the base (the
// run saw the delta named before making one) and GAME/ may be written now;
// nothing when the placement handed the delta back.
std::optional<int> ApplyStraight(Road& road, const std::vector<DeltaFile>& files,
                                 const ExtractOptions& apply,
                                 std::unique_ptr<Placement>& placement) {
    // targets holds the names the delta makes; together with TargetBytes they tell DeltaPlacement
    // what it will write.
    std::set<std::string> targets;
    for (const DeltaFile& file : files)
        targets.insert(file.name);
    std::unique_ptr<DeltaPlacement> straight =
        DeltaPlacement::Prepare(road.launcher, road.run, std::move(targets), TargetBytes(files));
    // Nothing prepared means GAME/ cannot take the delta directly now; the caller's placement
    // stays empty and the version folder is used instead.
    if (!straight)
        return std::nullopt;
    const std::optional<int> code = straight->Unpack(apply);
    // The placement is taken only when Unpack gave a code, so a handed-back delta leaves the
    // caller's placement null.
    if (code)
        placement = std::move(straight);
    return code;
}

std::string Why(int code) {
    switch (code) {
        // Maps the unpacker's codes to the reason journaled by Dropped.
        case kExtractCannotOpenInput:
            return "a base file is missing or differs from its listed digest";
        case kExtractCrcError:
            return "a result differs from its listed digest";
        default:
            return "unpacker code " + std::to_string(code);
    }
}

DeltaTried Dropped(Road& road, const std::string& why) {
    road.Journal("Delta package " + road.run.paths.deltaPackageName + " failed: " + why +
                 ", the patch package instead");
    return {};
}

}  // namespace

bool DeltaListed(Launcher& launcher, const RunRecord& run, std::optional<KeptList>& kept) {
    const std::optional<std::vector<std::string>> keys =
        ParseListKeys(launcher.ctx.settings.manifestKey);
    // Without list keys, or when the version folder is the base folder, no delta is offered.
    if (!keys || keys->empty() || run.paths.versionFolder == run.paths.baseFolder)
        return false;
    // The fetched list is kept so that TryDeltaPackage can reuse it when the resource address
    // matches.
    kept = KeptList{run.resourceAddress,
                    FetchSignedList(launcher, run.resourceAddress + run.paths.packageListPath)};
    return JudgeSignedList(kept->files, *keys, run.gameVersion, run.paths.deltaPackageName).ok();
}

bool SeedVersionFolder(Road& road) {
    RunRecord& run = road.run;
    // Only a patch whose version folder lacks a copy of the base needs seeding; anything else
    // returns true with no copy.
    if (run.package != Package::kPatch || run.versionFolderHoldsBase)
        return true;
    if (auto failure = CopyFolder(run.paths.baseFolder, run.paths.versionFolder)) {
        road.Journal(CopyFailureLine(*failure));
        // A failed copy turns the run into a full-package run, so the patch is no longer applied
        // over an incomplete base.
        run.package = Package::kFull;
        return false;
    }
    run.versionFolderHoldsBase = true;
    return true;
}

DeltaTried TryDeltaPackage(Road& road) {
    Launcher& launcher = road.launcher;
    const RunRecord& run = road.run;
    const RunPaths& p = run.paths;
    DeltaTried tried;
    const std::optional<std::vector<std::string>> keys =
        ParseListKeys(launcher.ctx.settings.manifestKey);
    if (!keys || keys->empty())
        return tried;
    BeginDownload(road);
    // The kept list is reused only when it came from the same resource address; otherwise it is
    // fetched again.
    if (!road.keptList || road.keptList->address != run.resourceAddress)
        road.keptList =
            KeptList{run.resourceAddress,
                     FetchSignedList(launcher, run.resourceAddress + p.packageListPath)};
    if (!JudgeSignedList(road.keptList->files, *keys, run.gameVersion, p.deltaPackageName).ok())
        return tried;

    Fetched fetched = FetchPackage(road, {p.deltaPackagePath, p.deltaPackageName});
    if (fetched.end) {
        // A failure text means the delta could not be fetched from either address, so the patch
        // package follows; an end without one ends the whole road.
        if (!fetched.failure.empty())
            return Dropped(road, fetched.failure + " on both addresses");
        tried.end = std::move(fetched.end);
        return tried;
    }
    // An empty RoadEnd ends the road with no prompt.
    if (launcher.ctx.cachesCleared) {
        tried.end = RoadEnd{};
        return tried;
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(p.downloadFilePath, ec);
    const std::optional<std::vector<DeltaFile>> files = ReadDeltaList(p.downloadFilePath);
    // The size line is journaled only when both the file size and the list are known.
    if (files && !ec)
        road.Journal("Delta package " + p.deltaPackageName + ": " + std::to_string(size) +
                     " bytes for " + std::to_string(TargetBytes(*files)) +
                     " bytes of changed files");

    launcher.platform.ui.StopTimer(1);
    ExtractOptions apply;
    apply.memoryBytes = launcher.ctx.settings.unpackMemory;
    apply.stop = launcher.run.StopToken();
    std::unique_ptr<Placement> placement;
    std::optional<int> code;
    // Straight into GAME/ only when the version folder lacks a base copy and the list could be
    // read.
    if (!run.versionFolderHoldsBase && files)
        code = ApplyStraight(road, *files, apply, placement);
    // What the delta could not make the patch package may: its download file
    // goes, never to be continued.
    const auto removeDownload = [&] {
        std::filesystem::remove(p.downloadFilePath, ec);
        ForgetKeptPart(p.downloadFilePath);
    };
    if (!code) {
        if (!SeedVersionFolder(road)) {
            removeDownload();
            return tried;
        }
        placement = std::make_unique<VersionFolderPlacement>(launcher, run, PackageForm::kDelta);
        // VersionFolderPlacement never hands back, so its empty result counts as
        // kExtractCannotCreateOutput.
        code = placement->Unpack(apply).value_or(kExtractCannotCreateOutput);
    }
    // The delta counts only when the unpacker succeeded and the executable is present.
    const bool applied = *code == kExtractOk && placement->HoldsExecutable();
    removeDownload();
    if (!applied)
        return Dropped(road, *code == kExtractOk ? "no executable" : Why(*code));
    // The version folder's incomplete mark is cleared only after the delta applied with its
    // executable.
    static_cast<void>(MarkComplete(p.versionFolder));
    road.Journal("7z Find OK");
    tried.placement = std::move(placement);
    return tried;
}

}  // namespace varkoth
