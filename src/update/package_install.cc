#include "update/package_install.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/extract_package.h"
#include "archive/package_measure.h"
#include "net/digest_sink.h"
#include "net/download.h"
#include "net/kept_part.h"
#include "net/reports.h"
#include "update/arriving_install.h"
#include "update/file_tree.h"
#include "update/folder_completion.h"
#include "update/game_start.h"
#include "update/kept_download.h"
#include "update/one_pass_install.h"
#include "update/package_names.h"
#include "update/process_names.h"
#include "update/signed_list.h"
#include "update/space_check.h"
#include "update/update_run.h"
#include "update/version_files.h"

namespace varkoth {

namespace {

namespace fs = std::filesystem;

constexpr char kCaption[] = "提示";
// A package, or the signed list that vouches for it, failed its check.
constexpr char kCheckFailedPrompt[] = "检测文件错误！是否确定重新下载？";

// A failure that ends the download phase: the watchdog goes, then the prompt.
void EndWithPrompt(Launcher& launcher, const std::string& text) {
    launcher.platform.ui.StopTimer(1);
    ShowLoadErrorPrompt(launcher, text, kCaption);
}

// The watchdog stops a stalled transfer through the run's stop request; the
// run then ends here with the watchdog's own question (no journal line).
bool StoppedByWatchdog(Launcher& launcher) {
    if (!launcher.run.stopRequested)
        return false;
    EndWithPrompt(launcher, "文件下载速度缓慢，是否使用备用服务器重新下载？");
    return true;
}

// The folder lacks room for what the road writes: nothing more is fetched or
// unpacked, and the player may free space and try again.
void EndForSpace(Launcher& launcher, RunRecord& run, const SpaceShortfall& shortfall) {
    run.lastMessage = SpaceJournalLine(shortfall);
    launcher.WriteJournal(run.lastMessage);
    EndWithPrompt(launcher, SpacePromptText(shortfall));
}

void ExtractionFailure(Launcher& launcher, RunRecord& run, int code) {
    ForgetKeptPart(run.paths.downloadFilePath);
    SendStartFailureReport(launcher, code);
    const std::string c = std::to_string(code);
    run.lastMessage = "Extracting file Error(" + c + "),Download URL:" + run.resourceAddress;
    launcher.WriteJournal(run.lastMessage);
    ShowLoadErrorPrompt(launcher, "文件解压异常(" + c + ")，是否确定重新下载？", kCaption);
}

// How the download phase ended.
enum class Fetched {
    kOk,
    kDownloadFailed,  // no complete transfer from either address
    kCheckFailed,     // the signed list or the package failed its check at the last address
    kStopped,         // the watchdog stopped the transfer and has been answered
    kNoSpace,         // the package would not fit: fetched from neither address
};

// Journals a check failure at the current address; it ends the attempt as a
// failed transfer would.
void CheckFailed(Launcher& launcher, RunRecord& run, const std::string& failure) {
    run.lastMessage = "Check sha256 Error:" + failure + ",resource address" + run.resourceAddress;
    launcher.WriteJournal(run.lastMessage);
}

const std::string& PackagePath(const RunRecord& run) {
    return run.patch == 1 ? run.paths.patchPackagePath : run.paths.fullPackagePath;
}

// The package from the first or the second address (the same package path,
// so the same package and t value). An address whose signed list or package
// fails its check counts as one whose download failed. Each attempt
// continues what an earlier one kept; a package that would not fit in the
// version folder's file system is fetched from neither address.
//
// arriving, when given, may unpack the package as the first attempt
// writes it; whatever ends that attempt short of a whole download drops it.
Fetched Download(Launcher& launcher, RunRecord& run, const std::vector<std::string>& keys,
                 std::optional<SpaceShortfall>& shortfall, std::string& md5,
                 ArrivingInstall* arriving) {
    const bool patch = run.patch == 1;
    const std::string& packagePath = PackagePath(run);
    const std::string& packageName = patch ? run.paths.patchPackageName : run.paths.fullPackageName;
    Fetched failure = Fetched::kDownloadFailed;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempt == 2) {
            if (arriving != nullptr)
                arriving->Drop();
            run.resourceAddress = NextResourceAddress(launcher, false);
        }
        ListVerdict list;
        if (!keys.empty()) {
            list = ReadSignedList(launcher, run.resourceAddress + run.paths.packageListPath, keys,
                                  run.gameVersion, packageName);
            if (StoppedByWatchdog(launcher))
                return Fetched::kStopped;
            // Cleared caches stop the list's request too; the caller's
            // runFlag test ends the run without a word.
            if (launcher.ctx.runFlag == "0")
                return Fetched::kOk;
            if (!list.ok()) {
                CheckFailed(launcher, run, list.failure);
                failure = Fetched::kCheckFailed;
                continue;
            }
            launcher.WriteJournal("Check sha256 list OK");
        }
        // Digests are taken as the bytes are written, and only those that are
        // checked: the SHA-256 for a signed list, the MD5 for the manifest.
        DigestSink digests{};
        if (!keys.empty())
            digests.Add(DigestKind::kSha256);
        if (PackageDigestsTested(run.manifest.packageDigests))
            digests.Add(DigestKind::kMd5);
        DownloadOptions options;
        options.chunkBytes = 1 << 20;  // fewer, larger writes; the same progress
        options.digests = &digests;
        options.resumeKey = PackageWithoutCounter(packagePath);
        options.admit = [&](std::uint64_t coming) {
            shortfall = FindShortfall({{run.paths.versionFolder, coming}});
            return !shortfall;
        };
        if (attempt == 1 && arriving != nullptr)
            options.arrive = [arriving](std::uint64_t length, const std::string& validator) {
                return arriving->Begin(length, validator);
            };
        int result = DownloadFile(launcher, run.resourceAddress + packagePath,
                                  run.paths.downloadFilePath, options);
        if (arriving != nullptr && arriving->running() &&
            (result != 1 || launcher.ctx.runFlag == "0" || !arriving->Downloaded()))
            arriving->Drop();
        if (StoppedByWatchdog(launcher))
            return Fetched::kStopped;
        if (shortfall)
            return Fetched::kNoSpace;
        if (result != 1) {
            run.lastMessage = "Address " + std::to_string(attempt) +
                              " download failed, resource address" + run.resourceAddress;
            launcher.WriteJournal(run.lastMessage);
            failure = Fetched::kDownloadFailed;
            continue;
        }
        launcher.WriteJournal(attempt == 1 ? "Download complete, begin 7z"
                                           : "Download complete, begin 7z2");
        // What the unpacker read ahead must be what the digests cover; a
        // mirror whose ranges tell another story is not trusted further.
        if (arriving != nullptr && arriving->running() && !arriving->TailMatches()) {
            arriving->Drop();
            ForgetKeptPart(run.paths.downloadFilePath);
            CheckFailed(launcher, run, "ranges differ from " + packageName);
            failure = Fetched::kCheckFailed;
            continue;
        }
        md5 = digests.HexDigest(DigestKind::kMd5);
        // A transfer stopped by runFlag is not a package to judge: the run
        // ends without a word.
        if (keys.empty() || launcher.ctx.runFlag == "0")
            return Fetched::kOk;
        if (digests.HexDigest(DigestKind::kSha256) != list.sha256) {
            // Not this package: the next attempt fetches it whole.
            ForgetKeptPart(run.paths.downloadFilePath);
            CheckFailed(launcher, run, "digest mismatch " + packageName);
            failure = Fetched::kCheckFailed;
            continue;
        }
        launcher.WriteJournal("Check sha256 OK");
        return Fetched::kOk;
    }
    return failure;
}

// After a full package the base folder becomes that installation, the
// starting point of later patches. Its failure does not stop the install.
// The base folder is marked incomplete while it is copied into; a refresh
// that does not finish leaves the mark, and no later run patches over it.
void RefreshBaseFolder(Launcher& launcher, const RunRecord& run) {
    const std::string& base = run.paths.baseFolder;
    try {
        if (!PathExists(base)) {
            launcher.WriteJournal("CreateBaseForder");
            CreateFolder(base);
        }
        if (!MarkIncomplete(base)) {
            launcher.WriteJournal("Write BaseV Error!" + run.paths.baseVersion);
            return;
        }
        if (auto failure = CopyFolder(run.paths.versionFolder, base)) {
            launcher.WriteJournal(CopyFailureLine(*failure));
            launcher.WriteJournal("Write BaseV Error!" + run.paths.baseVersion);
            return;
        }
        if (!MarkComplete(base)) {
            launcher.WriteJournal("Write BaseV Error!" + run.paths.baseVersion);
            return;
        }
        launcher.WriteJournal("Write BaseV " + run.paths.baseVersion);
    } catch (const std::exception&) {
        launcher.WriteJournal("Write BaseV Error!" + run.paths.baseVersion);
    }
}

// Copies the version folder into the game run folder and records the
// version. "1" when all of it was done; "0" sends the game start to the
// version folder. The record is removed first and written (atomically) only
// after a complete copy: a launcher that dies meanwhile, or a copy that
// fails, leaves no record, and the next run updates again.
std::string FinalCopy(Launcher& launcher, const RunRecord& run) {
    try {
        if (!RemoveVersionRecord(run.paths.recordPath))
            return "0";
        RemovePartialEntries(run.paths.runFolder);  // what older launchers copied in
        if (auto failure = CopyFolder(run.paths.versionFolder, run.paths.runFolder)) {
            launcher.WriteJournal(CopyFailureLine(*failure));
            return "0";
        }
        launcher.WriteJournal("Copy Base");
        if (!WriteVersionRecord(run.paths.recordPath, run.gameVersion, run.paths.runFolder))
            return "0";
        launcher.WriteJournal("Write Ver" + run.gameVersion);
        if (run.paths.baseVersion != run.gameVersion)
            DeleteFolder(run.paths.versionFolder, 1);
        launcher.WriteJournal("Delete Old ");
        return "1";
    } catch (const std::exception&) {
        return "0";
    }
}

// Unpacks the package into the version folder, marked incomplete meanwhile.
// Nothing shows before the whole package is in and the executable is there
// (in the package, or in the folder already: a patch goes over a copy of the
// base folder); a package that fails, or lacks the executable (executable
// false), leaves nothing of itself. The unpacker's code; 3 when the folder
// cannot be marked, as when an output file cannot be made.
int UnpackIntoVersionFolder(Launcher& launcher, const RunRecord& run, ExtractOptions unpack,
                            bool& executable) {
    const RunPaths& p = run.paths;
    if (!MarkIncomplete(p.versionFolder))
        return kExtractCannotCreateOutput;
    PackageNames names(launcher.ctx.exeName);
    unpack.diagnostics = names.file();
    unpack.place = [&] {
        executable = names.HeardExecutable() || PathExists(p.versionExecutable);
        return executable;
    };
    return ExtractPackage(p.versionFolder, p.downloadFilePath, unpack);
}

}  // namespace

void InstallPackage(Launcher& launcher, RunRecord& run) {
    LauncherContext& ctx = launcher.ctx;
    launcher.platform.ui.StartTimer(1, 1000, [&launcher] { DownloadWatchdog(launcher); });
    launcher.WriteJournal("Download Start");
    PrepareDownloadFile(run.paths.versionFolder, ctx.gameCode,
                        PackageWithoutCounter(PackagePath(run)), run.paths.downloadFilePath);

    // A mistyped key setting refuses every package rather than none.
    std::optional<std::vector<std::string>> keys = ParseListKeys(ctx.settings.manifestKey);
    if (!keys) {
        run.lastMessage = "Check sha256 Error:bad key setting";
        launcher.WriteJournal(run.lastMessage);
        EndWithPrompt(launcher, kCheckFailedPrompt);
        return;
    }
    // A large full package is unpacked as it arrives when the server gives
    // ranges (unless the setting turns it off); the run's lines and checks
    // stay where they are.
    std::optional<ArrivingInstall> arriving;
    if (ctx.settings.unpackWhileDownloading)
        arriving.emplace(launcher, run, run.resourceAddress + PackagePath(run));
    std::optional<SpaceShortfall> shortfall;
    std::string md5;  // of the downloaded package, when the manifest lists digests
    const Fetched fetched =
        Download(launcher, run, *keys, shortfall, md5, arriving ? &*arriving : nullptr);
    if (fetched != Fetched::kOk && arriving)
        arriving->Drop();
    switch (fetched) {
        case Fetched::kOk:
            break;
        case Fetched::kStopped:
            return;
        case Fetched::kNoSpace:
            EndForSpace(launcher, run, *shortfall);
            return;
        case Fetched::kDownloadFailed:
            EndWithPrompt(launcher, "游戏资源下载异常，是否确定重新下载？");
            return;
        case Fetched::kCheckFailed:
            EndWithPrompt(launcher, kCheckFailedPrompt);
            return;
    }
    if (ctx.runFlag == "0") {
        launcher.platform.ui.StopTimer(1);
        return;
    }
    if (!PathExists(run.paths.downloadFilePath)) {
        if (arriving)
            arriving->Drop();
        launcher.WriteJournal("Check File Error");
        EndWithPrompt(launcher, "检测文件错误!是否确定重新下载？");
        return;
    }
    // (A digest the download could not take is taken from the file.)
    const std::string_view digests = run.manifest.packageDigests;
    if (md5.empty() ? !CheckPackageMd5(run.paths.downloadFilePath, digests)
                    : !PackageDigestsContain(digests, md5)) {
        if (arriving)
            arriving->Drop();
        ForgetKeptPart(run.paths.downloadFilePath);
        launcher.WriteJournal("Check md5 Error");
        EndWithPrompt(launcher, kCheckFailedPrompt);
        return;
    }

    ExtractOptions unpack;
    unpack.memoryBytes = ctx.settings.unpackMemory;
    unpack.stop = &launcher.run.stopRequested;
    // What the package unpacks to, from its header as the confined unpacker
    // reads it (one unpacked as it arrived was measured before it began).
    const bool arrived = arriving && arriving->running();
    const PackageMeasure measure =
        arrived ? arriving->measure() : MeasurePackage(run.paths.downloadFilePath, unpack);
    const UnpackedSize unpacked{measure.unpackedBytes, measure.entries};
    // The road a full package takes when it can writes two copies, the
    // unpack-copy road three; the package stays (and is continued, not
    // fetched again) when they do not fit. What arrived is on disk already,
    // its room granted before the download began.
    const bool onePassFirst = OnePassMayRun(launcher, run);
    if (measure.code == kExtractOk && !arrived) {
        const auto needs = onePassFirst ? OnePassNeeds(run.paths, unpacked, 0)
                                        : CopyRoadNeeds(run.paths, run.patch, unpacked);
        if (auto roomShort = FindShortfall(needs)) {
            EndForSpace(launcher, run, *roomShort);
            return;
        }
    }

    launcher.platform.ui.StopTimer(1);
    launcher.WriteJournal("7z New");
    // A header the unpacker cannot read ends as its unpacking would.
    if (measure.code != kExtractOk) {
        if (arriving)
            arriving->Drop();
        launcher.WriteJournal("7z DO " + std::to_string(measure.code));
        ExtractionFailure(launcher, run, measure.code);
        return;
    }
    // What the space check granted: the unpacker writes no more than that.
    unpack.outputBytes = unpacked.bytes;
    unpack.entryLimit = unpacked.entries;
    // A full package goes straight into the base and game run folders when
    // it can; otherwise it is unpacked into the version folder and copied.
    std::optional<OnePassInstall> onePass;
    std::optional<int> code;
    bool handedBack = false;  // the one-pass install handed the package back
    if (arrived) {
        // Unpacked as it arrived: placed now, or handed back as the one-pass
        // install hands it back. A failed unpacking is undone, and the
        // finished file is unpacked again below, as it always was.
        code = arriving->Judge();
        handedBack = !code;
        if (code == 0)
            onePass = arriving->install();
        else
            code.reset();
    }
    if (!code && !handedBack && onePassFirst && (onePass = PrepareOnePass(launcher, run)) &&
        !(code = UnpackOnePass(launcher, run, *onePass, unpack))) {
        onePass.reset();
        handedBack = true;
    }
    bool executable = true;
    if (!code) {
        // The room was judged for the road that handed the package back.
        if (handedBack || arrived || onePassFirst) {
            if (auto roomShort = FindShortfall(CopyRoadNeeds(run.paths, run.patch, unpacked))) {
                EndForSpace(launcher, run, *roomShort);
                return;
            }
        }
        code = UnpackIntoVersionFolder(launcher, run, unpack, executable);
    }
    launcher.WriteJournal("7z DO " + std::to_string(*code));
    if (*code != 0) {
        if (onePass)
            AbandonOnePass(run, *onePass);
        ExtractionFailure(launcher, run, *code);
        return;
    }
    launcher.WriteJournal("7z OK");
    // (No road placed anything without the executable.)
    if (!onePass && (!executable || !PathExists(run.paths.versionExecutable))) {
        ExtractionFailure(launcher, run, 2);
        return;
    }
    std::error_code ec;
    fs::remove(run.paths.downloadFilePath, ec);
    ForgetKeptPart(run.paths.downloadFilePath);
    // A mark that cannot be removed durably stays: a version folder is looked
    // at again only as the base folder, whose refresh settles it.
    static_cast<void>(MarkComplete(run.paths.versionFolder));
    launcher.WriteJournal("7z Find OK");
    if (onePass) {
        StartGameProcess(launcher, run.gameVersion, FinishOnePass(launcher, run, *onePass));
        return;
    }

    if (run.patch == 0)
        RefreshBaseFolder(launcher, run);

    if (int pid = FindProcessId(launcher.platform.processes, ctx.exeName); pid != 0) {
        launcher.WriteJournal("The process is executing, unable to copy updates, start the game" +
                              std::to_string(pid));
        StartGameProcess(launcher, run.gameVersion, "0");
        return;
    }
    if (!PathExists(run.paths.runFolder)) {
        launcher.WriteJournal("CreateGameRunForder");
        CreateFolder(run.paths.runFolder);
    }
    StartGameProcess(launcher, run.gameVersion, FinalCopy(launcher, run));
}

}  // namespace varkoth
