/*
 * Keeps a full package's file list beside the version record. FetchFileList fetches it once the
 * package has passed its checks, trying the list named with the system suffix before the plain
 * one, and leaves its text in run.fileListText. KeepFileList later writes that text into the
 * install folder, or removes the old list when there is none. InstalledFileList reads it back only
 * for the run's game version, and JournalBrokenFiles reports what a check against it found.
 */
#include "update/road/installed_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "net/resource_file.h"
#include "platform/digest.h"
#include "platform/file_io.h"
#include "update/install/version_record.h"
#include "update/sources/signed_list.h"

namespace varkoth {

namespace {

std::string ListPath(const RunRecord& run) {
    return run.installDir + kInstalledListName;
}

// "/version/<v>/" of the run's resource paths.
std::string VersionPath(const RunRecord& run) {
    // Cuts the manifest path just after its last '/', so "/version/1.2/m.txt" gives
    // "/version/1.2/"; a path without '/' gives an empty string, since npos + 1 wraps to 0.
    const std::string& manifest = run.paths.manifestPath;
    return manifest.substr(0, manifest.rfind('/') + 1);
}

}  // namespace

void FetchFileList(Road& road, const std::vector<std::string>& keys) {
    Launcher& launcher = road.launcher;
    RunRecord& run = road.run;
    // Cleared first, so a run that keeps no list leaves the text empty and KeepFileList then
    // deletes the previous version's list.
    run.fileListText.clear();
    if (!launcher.ctx.settings.fileLists || run.package != Package::kFull)
        return;
    // A 64-bit package shares the list of the other when its game folder
    // does not differ.
    std::vector<std::string> names = {
        FileListName(launcher.ctx.gameCode, launcher.ctx.sysSuffix.get())};
    // With a suffix set, the plain name is tried second.
    if (!launcher.ctx.sysSuffix.get().empty())
        names.push_back(FileListName(launcher.ctx.gameCode, ""));
    for (const std::string& name : names) {
        const std::string address = run.resourceAddress + VersionPath(run) + name;
        std::optional<std::string> text = FetchResourceFile(launcher, address, kFileListLimit);
        // Only a failed fetch moves on to the next name; a list that is fetched but rejected below
        // ends the search.
        if (!text)
            continue;
        std::string failure;
        const std::optional<FileList> list = ParseFileList(*text, &failure);
        if (!list) {
            road.Journal("Repair list Error:" + name + " " + failure);
            return;
        }
        if (list->version != run.gameVersion) {
            road.Journal("Repair list Error:" + name + " for version " + list->version);
            return;
        }
        if (!keys.empty()) {
            // The signed list is fetched afresh here, and the SHA-256 is taken over the list text
            // exactly as fetched.
            const ListVerdict verdict = JudgeSignedList(
                FetchSignedList(launcher, run.resourceAddress + run.paths.packageListPath), keys,
                run.gameVersion, name);
            Digest digest(DigestKind::kSha256);
            digest.Update(*text);
            if (!verdict.ok() || verdict.sha256 != digest.HexDigest()) {
                road.Journal("Repair list Error:" + name + " " +
                             (verdict.ok() ? "digest mismatch" : verdict.failure));
                return;
            }
        }
        run.fileListText = std::move(*text);
        return;
    }
}

bool KeepFileList(const RunRecord& run) {
    const std::string path = ListPath(run);
    // An already missing list counts as success.
    if (run.fileListText.empty())
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    const std::string temporary = path + ".new";
    // Written under a temporary name and then renamed, so the list path holds either the old list
    // or a complete new one.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, run.fileListText) && SyncFileData(fd);
    // close runs even after a failed write, and its own failure also fails the keep.
    ok = ::close(fd) == 0 && ok;
    // The record's folder sync, which follows, puts the name on the disk.
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

std::optional<FileList> InstalledFileList(const RunRecord& run) {
    std::optional<FileList> list = ReadFileList(ListPath(run));
    if (!list || list->version != run.gameVersion)
        return std::nullopt;
    return list;
}

void JournalBrokenFiles(Launcher& launcher, const FileList& list,
                        const std::vector<BrokenFile>& broken) {
    launcher.WriteJournal("Repair found " + std::to_string(broken.size()) + " of " +
                          std::to_string(list.files.size()) + " files broken");
    // At most kJournaledBroken lines: 25 broken files give 20 lines, then "Repair and 5 more".
    for (std::size_t i = 0; i < broken.size() && i < kJournaledBroken; ++i)
        launcher.WriteJournal(std::string("Repair ") + FaultName(broken[i].fault) + " " +
                              list.files[broken[i].index].name);
    if (broken.size() > kJournaledBroken)
        launcher.WriteJournal("Repair and " + std::to_string(broken.size() - kJournaledBroken) +
                              " more");
}

}  // namespace varkoth
