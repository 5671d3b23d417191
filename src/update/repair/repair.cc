/*
 * Repairs broken installed files by fetching only the parts of the full package that hold them.
 * RepairInstallation builds a Repair whose Run checks that the server answers ranges and fetches
 * the package's header and tail into a file with holes. It then maps which 7z folders hold the
 * wanted names, fetches only those byte ranges, unpacks the chosen entries and checks each against
 * the list; only then does Place copy them out. Every failing step goes through Back, which
 * journals why and returns kFullRoad. The destructor stops timer 1 and deletes the scratch folder,
 * so no early return in Run needs its own cleanup.
 */
#include "update/repair/repair.h"

#include <algorithm>
#include <set>

#include "archive/extract_package.h"
#include "archive/package_map.h"
#include "net/byte_range.h"
#include "net/curl_request.h"
#include "net/download.h"
#include "net/folder_fetch.h"
#include "net/request_target.h"
#include "platform/digest.h"
#include "platform/file_digest.h"
#include "platform/file_tree.h"
#include "session/page_progress.h"
#include "update/install/folder_completion.h"
#include "update/install/install_layout.h"
#include "update/install/install_tree.h"
#include "update/install/version_record.h"
#include "update/road/package_tail.h"

namespace varkoth {

namespace {

// The scratch folder in the install folder: the package with holes and the
// entries unpacked from it. Gone when the repair ends either way.
constexpr char kRepairFolder[] = ".varkoth-repair/";
// The most the header and tail of a package may take.
constexpr std::uint64_t kMaxTail = 64ULL << 20;
constexpr long kProbeTimeoutSeconds = 20;

// status stays 0 when the request could not be made or the answer was not a usable single-byte
// range; length and validator are filled only after a good 206.
struct Probe {
    long status = 0;
    std::uint64_t length = 0;
    std::string validator;
};

// A ranged request of the package's first byte: a 206 names its whole
// length and the validator the later ranges are asked with; a 200 is a
// server that sends no ranges (its body is cut off at once).
Probe ProbePackage(Launcher& launcher, const std::string& address) {
    CurlRequest request(
        ResourceRequestSetup(launcher, address, kProbeTimeoutSeconds, 0, kProbeTimeoutSeconds));
    Probe probe;
    if (!request.ok())
        return probe;
    // Only a one-byte chunk under a 206 is accepted; anything else aborts the transfer, so a
    // server answering 200 never sends its whole body, yet Status still reads 200 afterwards for
    // Run to report.
    request.OnBody([&](const char*, std::size_t size) -> std::size_t {
        return request.Status() == 206 && size == 1 ? size : CURL_WRITEFUNC_ERROR;
    });
    request.StopWhen([&launcher] { return RunStopped(launcher); });
    request.SetRange("0-0");
    const CURLcode rc = request.Perform();
    probe.status = request.Status();
    if (probe.status != 206)
        return probe;
    const std::optional<ContentRange> answered = ParseContentRange(request.Header("Content-Range"));
    // A 206 whose transfer failed, or whose Content-Range is not exactly bytes 0 to 0, counts as
    // no ranges: status goes back to 0. For example, "bytes 0-0/1048576" passes and gives a length
    // of 1048576.
    if (rc != CURLE_OK || !answered || answered->first != 0 || answered->last != 0) {
        probe.status = 0;
        return probe;
    }
    probe.length = answered->complete;
    // Built from the ETag or Last-Modified header; Run goes no further when it is empty, since the
    // later ranges are asked with it.
    probe.validator = IfRangeValidator(request.Header("ETag"), request.Header("Last-Modified"));
    return probe;
}

// The size is checked first, so a file of the wrong length is rejected without being hashed;
// listed.sha256 holds raw digest bytes, which HexText turns into text comparable with FileDigest's
// result.
bool MatchesList(const std::string& path, const ListedFile& listed) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size != listed.size)
        return false;
    const std::string_view expected(reinterpret_cast<const char*>(listed.sha256.data()),
                                    listed.sha256.size());
    return FileDigest(path, DigestKind::kSha256) == HexText(expected);
}

class Repair {
  public:
    Repair(Road& road, const FileList& list, const std::vector<BrokenFile>& broken)
        : road_(road),
          list_(list),
          broken_(broken),
          scratch_(road.run.installDir + kRepairFolder) {}

    ~Repair() {
        road_.launcher.platform.ui.StopTimer(1);
        DeleteFolder(scratch_, 1);
    }

    RepairOutcome Run() {
        Launcher& launcher = road_.launcher;
        const RunPaths& p = road_.run.paths;
        const std::string address = road_.run.resourceAddress + p.fullPackagePath;
        // A scratch folder left by a run that died is cleared before the new one is made.
        DeleteFolder(scratch_, 1);
        CreateFolder(scratch_);
        const std::string package = scratch_ + "package.7z";
        const std::string unpacked = scratch_ + "files/";

        // The counters start from zero so that the watchdog, called every 1000 ms on timer 1,
        // measures only this repair's download.
        launcher.download.downloadedBytes = 0;
        launcher.download.lastSeenBytes = 0;
        launcher.platform.ui.StartTimer(1, 1000, [&launcher] { DownloadWatchdog(launcher); });
        const Probe probe = ProbePackage(launcher, address);
        if (probe.status == 200)
            return Back("the server sends no ranges");
        if (probe.status != 206 || probe.validator.empty())
            return Back("no ranges of the package (status " + std::to_string(probe.status) + ")");
        // At most kMaxTail (64 MiB) of header and tail is held; a larger tail sends the run back
        // to the full package.
        const std::optional<PackageTail> tail =
            FetchPackageTail(launcher, address, probe.length, probe.validator, kMaxTail);
        if (!tail)
            return Back("no header of the package");
        // The package file gets its full probed length, with the start header at offset 0 and the
        // tail at tailBegin; the gaps stay holes until FetchFolders writes the folder ranges into
        // them.
        if (!StartSparsePackage(package, probe.length,
                                {{0, tail->start}, {tail->tailBegin, tail->tail}}))
            return Back("cannot write " + package);

        // wanted holds the names to map; wantedBytes, the sum of their listed sizes, later caps
        // what the unpacking may write.
        std::set<std::string> wanted;
        std::uint64_t wantedBytes = 0;
        for (const BrokenFile& b : broken_) {
            wanted.insert(list_.files[b.index].name);
            wantedBytes += list_.files[b.index].size;
        }
        ExtractOptions options;
        options.memoryBytes = launcher.ctx.settings.unpackMemory;
        options.stop = launcher.run.StopToken();
        // The header is read from the file with holes; the filter keeps only the names in wanted,
        // so map.files and map.folders cover only what the repair needs.
        const PackageMap map = MapPackage(package, options, [&](std::string_view name) {
            return wanted.contains(std::string(name));
        });
        if (map.code != kExtractOk)
            return Back("cannot read the package's header (code " + std::to_string(map.code) + ")");
        // Every wanted name must be found: with 3 broken files and only 2 names mapped, the repair
        // gives up.
        if (map.files.size() != wanted.size())
            return Back("the package lacks a listed file");
        // The chosen entry numbers go to the unpacker in ascending order.
        std::vector<std::uint64_t> entries;
        for (const auto& [name, file] : map.files)
            entries.push_back(file.entry);
        std::sort(entries.begin(), entries.end());
        FolderFetch fetch;
        fetch.address = address;
        fetch.length = probe.length;
        fetch.validator = probe.validator;
        fetch.path = package;
        // Each folder's packed byte range becomes one range to fetch into the package file.
        for (const auto& [folder, range] : map.folders)
            fetch.ranges.push_back({range.begin, range.end});
        PageProgress progress(launcher);
        fetch.progress = [&progress](int percent) { progress.Post(percent); };
        const FetchedFolders fetched = FetchFolders(launcher, fetch);
        progress.Flush();
        // Comparing fetchedBytes with the package's length shows how much of the full download the
        // repair avoided.
        road_.Journal("Repair fetched " + std::to_string(fetched.fetchedBytes) + " bytes of " +
                      std::to_string(probe.length) + " in " + std::to_string(fetched.requests) +
                      " requests");
        if (fetched.outcome != FetchOutcome::kDone)
            return Back(fetched.failure);
        // The watchdog stops once fetching is over; the unpacking below adds no downloaded bytes
        // for it to watch.
        launcher.platform.ui.StopTimer(1);

        options.onlyEntries = entries;
        options.outputBytes = wantedBytes;
        // The folders above the chosen files count too: no more than the
        // package holds.
        options.entryLimit = map.entries;
        // Only the chosen entries are unpacked into files/, bounded by the listed sizes and the
        // package's own entry count.
        const int code = ExtractPackage(unpacked, package, options);
        if (code != kExtractOk)
            return Back("unpacking failed (code " + std::to_string(code) + ")");
        // Every unpacked file must match its listed size and SHA-256 before anything outside the
        // scratch folder changes; one mismatch sends the run to the full package.
        for (const BrokenFile& b : broken_) {
            const ListedFile& listed = list_.files[b.index];
            if (!MatchesList(unpacked + listed.name, listed))
                return Back(listed.name + " differs from the list");
        }
        return Place(unpacked);
    }

  private:
    // The only failure path: the reason is journaled and the caller installs the full package.
    RepairOutcome Back(const std::string& why) {
        road_.Journal("Repair Error:" + why);
        return RepairOutcome::kFullRoad;
    }

    // The record goes before GAME/ changes and comes back once all is on the
    // disk; the base folder is marked while it changes. What fails on the
    // way leaves no record, so the full package follows.
    RepairOutcome Place(const std::string& unpacked) {
        const RunPaths& p = road_.run.paths;
        // Removing the record first means that a launcher dying during the copies leaves no
        // record, and the next run takes the full package.
        if (!RemoveVersionRecord(p.recordPath))
            return Back("cannot remove the record");
        if (auto failure = CopyFolder(unpacked, p.runFolder))
            return Back(CopyFailureLine(*failure));
        // A base folder removed by hand, or one a refresh left unfinished,
        // is left to the next full package.
        if (PathExists(p.baseFolder) && !IsIncomplete(p.baseFolder)) {
            // The mark goes on before the copy, so an interrupted copy leaves the base folder
            // incomplete, which the condition above then skips on later repairs.
            if (!MarkIncomplete(p.baseFolder))
                return Back("cannot mark " + p.baseFolder);
            if (auto failure = CopyFolder(unpacked, p.baseFolder))
                return Back(CopyFailureLine(*failure));
            if (!MarkComplete(p.baseFolder))
                return Back("cannot complete " + p.baseFolder);
        }
        // The record is written last, naming the game version and the run folder, only once both
        // copies have succeeded.
        if (!WriteVersionRecord(p.recordPath, road_.run.gameVersion, p.runFolder))
            return Back("cannot write the record");
        road_.Journal("Repair placed " + std::to_string(broken_.size()) + " files");
        return RepairOutcome::kRepaired;
    }

    Road& road_;
    const FileList& list_;
    const std::vector<BrokenFile>& broken_;
    const std::string scratch_;
};

}  // namespace

RepairOutcome RepairInstallation(Road& road, const FileList& list,
                                 const std::vector<BrokenFile>& broken) {
    // The Repair is a temporary, so its destructor runs right after Run returns and removes the
    // scratch folder whichever way Run ended.
    return Repair(road, list, broken).Run();
}

}  // namespace varkoth
