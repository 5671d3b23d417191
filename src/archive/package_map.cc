/*
 * Builds a PackageMap by running the confined unpacker over the opened package and passing each
 * record it reports to MapListener::Take, which checks order and bounds before recording anything.
 * Entry records build the file table by name. The first folder record closes that table and
 * gathers the folder indices its files need, and only those folders' ranges are kept. Afterwards
 * Whole checks that every needed folder was reported, and any failure empties both tables.
 */
#include "archive/package_map.h"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "archive/output_folder.h"
#include "archive/unpacker_process.h"

namespace varkoth {

namespace {

// Takes the unpacker's records in, trusting none of them: entries and
// folders come in order, each once, folders after entries and within the
// package.
class MapListener {
  public:
    MapListener(std::uint64_t size, const std::function<bool(std::string_view)>& wanted,
                PackageMap& map)
        : size_(size), wanted_(wanted), map_(map) {}

    bool Take(char kind, std::string_view payload) {
        if (kind == kReportEntry) {
            const auto entry = EntryOf(payload);
            // An entry is rejected once folder records have begun, or if its index is not the next
            // one in sequence: after entries 0 and 1, only index 2 passes.
            if (!entry || gathered_ || entry->index != map_.entries)
                return false;
            ++map_.entries;
            TakeEntry(*entry);
            return true;
        }
        // Any record that is not an entry is read as a folder; the first one ends the entry phase,
        // so needed_ is built from the final file table.
        Gather();
        const auto folder = FolderOf(payload);
        // Folder indices must also come in sequence, each range must start past the 7z start
        // header, and it must end within the size fstat gave.
        if (!folder || folder->index != folders_ || folder->begin < kSevenZipStartHeaderSize ||
            folder->end > size_)
            return false;
        ++folders_;
        // Folders that no kept file needs are counted but not stored.
        if (needed_.count(folder->index) != 0)
            map_.folders[folder->index] = {folder->begin, folder->end};
        return true;
    }

    // After the last record: whether every folder an entry needs was told.
    bool Whole() {
        Gather();
        // Equal sizes mean every needed folder arrived, since only needed indices are stored and
        // each index is accepted once.
        return map_.folders.size() == needed_.size();
    }

  private:
    void TakeEntry(const ReportedEntry& entry) {
        const auto elements = EntryPathElements(entry.name);
        // A rejected or empty name is skipped, yet the entry was already counted in map_.entries.
        if (!elements || elements->empty())
            return;
        std::string name;
        for (const std::string& element : *elements)
            name += (name.empty() ? "" : "/") + element;
        // A later entry of the name wins; one that makes no file takes the
        // name out.
        const auto known = map_.files.find(name);
        if (entry.kind != 'f') {
            if (known != map_.files.end())
                map_.files.erase(known);
            return;
        }
        // wanted is asked only for a name not yet kept; a kept name is replaced without asking
        // again.
        if (known == map_.files.end() && !wanted_(name))
            return;
        MappedFile& file = map_.files[name];
        file.entry = entry.index;
        // Reset first, so a later empty file (folder UINT64_MAX) does not inherit the earlier
        // entry's folder.
        file.folder.reset();
        if (entry.folder != UINT64_MAX)
            file.folder = entry.folder;
    }

    // The folders the files need, once all entries are in.
    void Gather() {
        if (std::exchange(gathered_, true))
            return;
        for (const auto& [name, file] : map_.files)
            if (file.folder)
                needed_.insert(*file.folder);
    }

    std::uint64_t size_;
    const std::function<bool(std::string_view)>& wanted_;
    PackageMap& map_;
    bool gathered_ = false;
    std::uint64_t folders_ = 0;
    std::set<std::uint64_t> needed_;
};

}  // namespace

PackageMap MapPackage(const std::string& archivePath, const ExtractOptions& options,
                      const std::function<bool(std::string_view name)>& wanted) {
    PackageMap map;
    const OwnedFd input = OpenPackage(archivePath, options.diagnostics);
    struct stat st {};
    if (!input.ok() || ::fstat(input.get(), &st) != 0) {
        map.code = kExtractCannotOpenInput;
        return map;
    }
    // The size from fstat is the bound that every accepted folder range must end within.
    MapListener listener(static_cast<std::uint64_t>(st.st_size), wanted, map);
    UnpackerJob job = ReadingJob(options, input.get());
    job.map = [&listener](char kind, std::string_view payload) {
        return listener.Take(kind, payload);
    };
    map.code = RunUnpacker(job);
    // A run that ends well but left a needed folder untold still fails the map.
    if (map.code == kExtractOk && !listener.Whole()) {
        if (options.diagnostics != nullptr)
            std::fputs(
                FailureText(kExtractOtherError, 0, "the unpacker did not tell where a folder lies")
                    .c_str(),
                options.diagnostics);
        map.code = kExtractOtherError;
    }
    // On failure files and folders are emptied, while entries keeps its count.
    if (map.code != kExtractOk) {
        map.files.clear();
        map.folders.clear();
    }
    return map;
}

}  // namespace varkoth
