#include "update/road/fetch.h"

#include <utility>
#include <vector>

#include "net/digest_sink.h"
#include "net/download.h"
#include "net/kept_part.h"
#include "session/page_progress.h"
#include "update/install/kept_download.h"
#include "update/install/space_check.h"
#include "update/road/installed_list.h"
#include "update/sources/md5_manifest.h"
#include "update/sources/resource_address.h"
#include "update/sources/signed_list.h"

namespace varkoth {

namespace {

// A package, or the signed list that vouches for it, failed its check.
constexpr char kCheckFailedPrompt[] = "检测文件错误！是否确定重新下载？";
constexpr char kDownloadFailedPrompt[] = "游戏资源下载异常，是否确定重新下载？";
constexpr char kStalledPrompt[] = "文件下载速度缓慢，是否使用备用服务器重新下载？";

// A check that failed at the current address; it ends the attempt as a
// failed transfer would.
void CheckFailed(Road& road, const std::string& failure) {
    road.Fail("Check sha256 Error:" + failure + ",resource address" + road.run.resourceAddress);
}

// The two attempts; the arriving unpacking, when given, on the first.
class Attempts {
  public:
    Attempts(Road& road, const RemotePackage& package, const std::vector<std::string>& keys,
             ArrivingInstall* arriving)
        : road_(road), package_(package), keys_(keys), arriving_(arriving) {}

    Fetched Run() {
        Fetched fetched;
        std::string failurePrompt = kDownloadFailedPrompt;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            if (attempt == 2) {
                Drop();
                road_.run.resourceAddress = NextResourceAddress(road_.launcher, false);
            }
            const Outcome outcome = Attempt(attempt, fetched.md5);
            switch (outcome) {
                case Outcome::kOk:
                    FetchFileList(road_, keys_);
                    return fetched;
                case Outcome::kCancelled:
                    fetched.end = RoadEnd{};
                    return fetched;
                case Outcome::kStopped:
                    fetched.end = RoadEnd{kStalledPrompt};
                    return fetched;
                case Outcome::kNoSpace:
                    road_.Fail(SpaceJournalLine(*shortfall_));
                    fetched.end = RoadEnd{SpacePromptText(*shortfall_)};
                    return fetched;
                case Outcome::kDownloadFailed:
                    failurePrompt = kDownloadFailedPrompt;
                    fetched.failure = "download failed";
                    break;
                case Outcome::kCheckFailed:
                    failurePrompt = kCheckFailedPrompt;
                    fetched.failure = "check failed";
                    break;
            }
        }
        fetched.end = RoadEnd{failurePrompt};
        return fetched;
    }

  private:
    enum class Outcome { kOk, kCancelled, kStopped, kNoSpace, kDownloadFailed, kCheckFailed };

    void Drop() {
        if (arriving_ != nullptr)
            arriving_->Drop();
    }

    Outcome Attempt(int attempt, std::string& md5) {
        Launcher& launcher = road_.launcher;
        RunRecord& run = road_.run;
        const std::string& packageName = package_.name;
        ListVerdict list;
        if (!keys_.empty()) {
            std::optional<KeptList> kept = std::exchange(road_.keptList, std::nullopt);
            const SignedListFiles files =
                kept && kept->address == run.resourceAddress
                    ? std::move(kept->files)
                    : FetchSignedList(launcher, run.resourceAddress + run.paths.packageListPath);
            list = JudgeSignedList(files, keys_, run.gameVersion, packageName);
            if (launcher.run.StopRequested())
                return Outcome::kStopped;
            // Cleared caches stop the list's request too.
            if (launcher.ctx.cachesCleared)
                return Outcome::kCancelled;
            if (!list.ok()) {
                CheckFailed(road_, list.failure);
                return Outcome::kCheckFailed;
            }
            road_.Journal("Check sha256 list OK");
        }
        // Digests are taken as the bytes are written, and only those that are
        // checked: the SHA-256 for a signed list, the MD5 for the manifest.
        DigestSink digests{};
        if (!keys_.empty())
            digests.Add(DigestKind::kSha256);
        if (PackageDigestsTested(run.manifest.packageDigests))
            digests.Add(DigestKind::kMd5);
        DownloadOptions options = LauncherDownloadOptions(launcher);
        options.chunkBytes = 1 << 20;  // fewer, larger writes; the same progress
        options.digests = &digests;
        options.resumeKey = PackageWithoutCounter(package_.path);
        options.admit = [&](std::uint64_t coming) {
            shortfall_ = FindShortfall({{run.paths.versionFolder, coming}});
            return !shortfall_;
        };
        if (attempt == 1 && arriving_ != nullptr)
            options.arrive = [this](std::uint64_t length, const std::string& validator) {
                return arriving_->Begin(length, validator);
            };
        PageProgress progress(launcher);
        DownloadObserver observer;
        observer.journal = [&launcher](std::string_view line) { launcher.WriteJournal(line); };
        observer.progress = [&progress](int percent) { progress.Post(percent); };
        const DownloadResult result = DownloadFile(run.resourceAddress + package_.path,
                                                   run.paths.downloadFilePath, options, observer);
        progress.Flush();
        if (arriving_ != nullptr && arriving_->running() &&
            (result != DownloadResult::kComplete || !arriving_->Downloaded()))
            Drop();
        if (result == DownloadResult::kStopped)
            return Outcome::kStopped;
        if (shortfall_)
            return Outcome::kNoSpace;
        if (result == DownloadResult::kFailed) {
            road_.Fail("Address " + std::to_string(attempt) + " download failed, resource address" +
                       run.resourceAddress);
            return Outcome::kDownloadFailed;
        }
        road_.Journal(attempt == 1 ? "Download complete, begin 7z"
                                   : "Download complete, begin 7z2");
        // A transfer stopped by the caches' clearing is not a package to
        // judge: the run ends without a word.
        if (result == DownloadResult::kCancelled)
            return Outcome::kCancelled;
        // What the unpacker read ahead must be what the digests cover; a
        // mirror whose ranges tell another story is not trusted further.
        if (arriving_ != nullptr && arriving_->running() && !arriving_->TailMatches()) {
            Drop();
            ForgetKeptPart(run.paths.downloadFilePath);
            CheckFailed(road_, "ranges differ from " + packageName);
            return Outcome::kCheckFailed;
        }
        md5 = digests.HexDigest(DigestKind::kMd5);
        if (keys_.empty())
            return Outcome::kOk;
        if (digests.HexDigest(DigestKind::kSha256) != list.sha256) {
            // Not this package: the next attempt fetches it whole.
            ForgetKeptPart(run.paths.downloadFilePath);
            CheckFailed(road_, "digest mismatch " + packageName);
            return Outcome::kCheckFailed;
        }
        road_.Journal("Check sha256 OK");
        return Outcome::kOk;
    }

    Road& road_;
    const RemotePackage& package_;
    const std::vector<std::string>& keys_;
    ArrivingInstall* arriving_;
    std::optional<SpaceShortfall> shortfall_;
};

}  // namespace

RemotePackage RunPackage(const RunRecord& run) {
    if (run.package == Package::kPatch)
        return {run.paths.patchPackagePath, run.paths.patchPackageName};
    return {run.paths.fullPackagePath, run.paths.fullPackageName};
}

void BeginDownload(Road& road) {
    Launcher& launcher = road.launcher;
    launcher.platform.ui.StartTimer(1, 1000, [&launcher] { DownloadWatchdog(launcher); });
    road.Journal("Download Start");
    road.downloadBegun = true;
}

Fetched FetchPackage(Road& road, const RemotePackage& package) {
    Launcher& launcher = road.launcher;
    RunRecord& run = road.run;
    if (!road.downloadBegun)
        BeginDownload(road);
    road.downloadBegun = false;
    PrepareDownloadFile(run.paths.versionFolder, launcher.ctx.gameCode,
                        PackageWithoutCounter(package.path), run.paths.downloadFilePath);

    // A mistyped key setting refuses every package rather than none.
    const std::optional<std::vector<std::string>> keys =
        ParseListKeys(launcher.ctx.settings.manifestKey);
    if (!keys) {
        road.Fail("Check sha256 Error:bad key setting");
        Fetched refused;
        refused.end = RoadEnd{kCheckFailedPrompt};
        return refused;
    }
    // A large full package is unpacked as it arrives when the server gives
    // ranges (unless the setting turns it off); the run's lines and checks
    // stay where they are.
    std::unique_ptr<ArrivingInstall> arriving;
    if (launcher.ctx.settings.unpackWhileDownloading && package.path == RunPackage(run).path)
        arriving =
            std::make_unique<ArrivingInstall>(launcher, run, run.resourceAddress + package.path);
    Fetched fetched = Attempts(road, package, *keys, arriving.get()).Run();
    if (fetched.end)
        arriving.reset();  // drops what it unpacked
    else if (arriving && arriving->running())
        fetched.arriving = std::move(arriving);
    return fetched;
}

}  // namespace varkoth
