#include "archive/package_unpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "archive/extract_result.h"
#include "archive/folder_runs.h"
#include "archive/write_behind.h"
#include "platform/file_io.h"

namespace varkoth {

namespace {

// Output files are written in pieces of at most this size.
constexpr std::size_t kMaxWrite = 4 * 1024 * 1024;
// Decoded bytes that may wait for the writer thread.
constexpr std::size_t kWriteBehindBytes = 4 * 1024 * 1024;

struct Outcome {
    int code = kExtractOk;
    int number = 0;      // shown for code 9
    std::string detail;  // the decoder's or our own explanation
};

Outcome OutputFailure(int code, std::string detail = {}) {
    return {code, 0, std::move(detail)};
}

// Sorts a libarchive failure into the result codes. libarchive 3.6 names
// methods and filters it lacks "Unknown codec", "Unexpected codec" or
// "Unsupported ...", encrypted content "... encrypted, but currently not
// supported", and a data checksum failure "7-Zip bad CRC"; a memory shortage
// carries ENOMEM or says "Couldn't allocate memory" (the header's tables).
Outcome DecoderFailure(archive* reader) {
    const char* text = archive_error_string(reader);
    const std::string message = text != nullptr ? text : "unknown decoder failure";
    const int number = archive_errno(reader);
    auto has = [&](std::string_view part) { return message.find(part) != std::string::npos; };
    int code = kExtractOtherError;
    if (number == ENOMEM || has("allocate memory"))
        code = kExtractNoMemory;
    else if (has("CRC"))
        code = kExtractCrcError;
    else if (has("codec") || has("nsupported") || has("not supported") || has("encrypted"))
        code = kExtractUnsupported;
    return {code, number, message};
}

// The text of a link entry, as the package holds it: what the link's file
// gets.
std::string_view LinkText(archive_entry* entry) {
    const char* target = archive_entry_symlink(entry);
    return target != nullptr ? target : "";
}

// What the readers of one package share.
class Shared {
  public:
    Shared(const UnpackBudget& limits, const EntryListener& entries,
           std::span<const std::uint64_t> chosen)
        : budget(limits), only(chosen), entries_(entries) {}

    const UnpackBudget& budget;
    // The package's folders (solid blocks), as its header lists them; none
    // when the header is not one the layout reader knows.
    std::vector<SevenZipFolder> folders;
    // The entries to unpack (sorted); empty: all.
    const std::span<const std::uint64_t> only;
    // Chosen entries unpacked so far.
    std::atomic<std::uint64_t> reached{0};

    bool Chosen(std::uint64_t entry) const {
        return only.empty() || std::binary_search(only.begin(), only.end(), entry);
    }

    void Hear(const char* name) {
        if (!entries_)
            return;
        std::lock_guard lock(listening_);
        entries_(name);
    }

    // Takes size bytes of the budget; false (nothing taken) when they do not fit.
    bool Take(std::int64_t size) {
        if (size < 0)
            return false;
        const auto bytes = static_cast<std::uint64_t>(size);
        std::uint64_t used = used_.load();
        do {
            if (bytes > budget.outputBytes - used)
                return false;
        } while (!used_.compare_exchange_weak(used, used + bytes));
        return true;
    }

    // The earliest run that failed; runs after it need not finish.
    void Failed(std::size_t run) {
        std::size_t first = firstFailed_.load();
        while (run < first && !firstFailed_.compare_exchange_weak(first, run)) {
        }
    }
    std::size_t firstFailed() const { return firstFailed_.load(); }
    // The next run nobody has taken.
    std::size_t TakeRun() { return nextRun_.fetch_add(1); }

  private:
    const EntryListener& entries_;
    std::mutex listening_;
    std::atomic<std::uint64_t> used_{0};
    std::atomic<std::size_t> firstFailed_{SIZE_MAX};
    std::atomic<std::size_t> nextRun_{0};
};

// One reader's work: the entries of a run of the package, in order.
class Unpacking {
  public:
    Unpacking(std::vector<OutputFolder*> outputs, Shared& shared)
        : outputs_(std::move(outputs)), shared_(shared) {}

    // The reader the next runs come from, freshly opened.
    void Read(archive* reader) {
        reader_ = reader;
        index_ = 0;
        pending_ = nullptr;
        folder_ = kNoFolder;
        checking_ = false;
    }

    // Unpacks the entries [run.firstEntry, run.endEntry) of the reader, the
    // earlier ones passed over unread; stops early once a run before this
    // one (number run) has failed.
    Outcome Run(const FolderRun& run, std::size_t number) {
        for (;; ++index_) {
            if (shared_.firstFailed() < number)
                return {};
            archive_entry* entry = pending_;
            pending_ = nullptr;
            if (entry == nullptr) {
                const int r = archive_read_next_header(reader_, &entry);
                if (r == ARCHIVE_EOF && run.endEntry != UINT64_MAX)
                    return {kExtractOtherError, 0,
                            "the package holds fewer entries than its folders"};
                if (r == ARCHIVE_EOF)
                    return LeaveFolder();
                if (r < ARCHIVE_WARN)
                    return DecoderFailure(reader_);
            }
            if (index_ >= run.endEntry) {
                pending_ = entry;  // the next run's first entry
                return LeaveFolder();
            }
            if (index_ < run.firstEntry)
                continue;
            if (Outcome outcome = EnterFolderOf(index_); outcome.code != kExtractOk)
                return outcome;
            if (!shared_.Chosen(index_)) {
                if (Outcome outcome = PassOver(); outcome.code != kExtractOk)
                    return outcome;
                continue;
            }
            shared_.reached.fetch_add(1);
            // The entry's place in the package counts it, so the limit ends
            // the work where one reader would end it, whoever reads it.
            if (index_ >= shared_.budget.entryLimit)
                return OutputFailure(kExtractCannotCreateOutput,
                                     "the package makes more than " +
                                         std::to_string(shared_.budget.entryLimit) + " entries");
            if (Outcome outcome = ExtractEntry(entry); outcome.code != kExtractOk)
                return outcome;
        }
    }

  private:
    static constexpr std::size_t kNoFolder = SIZE_MAX;

    // Follows the folders as the entries pass: the folder that holds entry
    // (the last one starting at or before it) is the one whose data is
    // checked now; the folder left is checked first.
    Outcome EnterFolderOf(std::uint64_t entry) {
        const std::vector<SevenZipFolder>& folders = shared_.folders;
        const auto after = std::upper_bound(
            folders.begin(), folders.end(), entry,
            [](std::uint64_t e, const SevenZipFolder& folder) { return e < folder.firstEntry; });
        const std::size_t folder = after == folders.begin()
                                       ? kNoFolder
                                       : static_cast<std::size_t>(after - folders.begin()) - 1;
        if (folder == folder_)
            return {};
        Outcome outcome = LeaveFolder();
        folder_ = folder;
        checking_ =
            folder != kNoFolder && folders[folder].crc && folders[folder].firstEntry == entry;
        return outcome;
    }

    // The folder left behind: its data, decoded whole here, must match the
    // CRC the header stores (libarchive checks the entries' own CRCs, not
    // this one). Data of another length than the folder's is not this
    // reader's to judge.
    Outcome LeaveFolder() {
        const std::size_t left = std::exchange(folder_, kNoFolder);
        const bool checked = std::exchange(checking_, false);
        const std::uint32_t crc = std::exchange(crc_, 0);
        const std::uint64_t decoded = std::exchange(decoded_, 0);
        if (!checked)
            return {};
        const SevenZipFolder& folder = shared_.folders[left];
        if (decoded != folder.unpackSize || crc == *folder.crc)
            return {};
        return {kExtractCrcError, 0,
                "the data of solid block " + std::to_string(left + 1) + " fails its CRC"};
    }

    // Decoded bytes of the folder being checked.
    void Decoded(std::string_view bytes) {
        if (!checking_)
            return;
        crc_ = static_cast<std::uint32_t>(
            crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
        decoded_ += bytes.size();
    }

    // An entry not chosen, in a folder that is decoded anyway: its data is
    // read (and checked, and counted in the folder's CRC); nothing is written.
    Outcome PassOver() {
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(reader_, &block, &size, &offset);
            if (r == ARCHIVE_EOF)
                return {};
            if (r <= ARCHIVE_WARN)  // a failure, or the entry's CRC at its end
                return DecoderFailure(reader_);
            Decoded({static_cast<const char*>(block), size});
        }
    }

    Outcome ExtractEntry(archive_entry* entry) {
        const char* name = archive_entry_pathname_utf8(entry);
        if (name == nullptr)
            name = archive_entry_pathname(entry);
        if (name == nullptr)
            return {kExtractOtherError, EILSEQ, "entry name cannot be read"};
        shared_.Hear(name);
        const auto elements = EntryPathElements(name);
        if (!elements)
            return Unsafe(name);
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            // A folder that cannot be made fails the files that go into it.
            for (OutputFolder* output : outputs_) {
                int folder = -1;
                if (output->OpenFolder(*elements, elements->size(), folder) ==
                    OutputFolder::Status::kThroughLink)
                    return Unsafe(name);
            }
            return {};
        }
        if (elements->empty())
            return OutputFailure(kExtractCannotCreateOutput);
        // A file of known size takes its share of the budget before it is made.
        if (archive_entry_size_is_set(entry) && archive_entry_filetype(entry) != AE_IFLNK &&
            !shared_.Take(archive_entry_size(entry)))
            return TooLarge();
        Outcome outcome;
        std::size_t created = 0;  // outputs holding the entry's new file
        while (created < outputs_.size() && outcome.code == kExtractOk) {
            outcome = CreateFile(*outputs_[created], *elements, name);
            created += outcome.code == kExtractOk ? 1 : 0;
        }
        if (outcome.code == kExtractOk)
            outcome = WriteData(entry);
        if (outcome.code != kExtractOk) {
            for (std::size_t i = 0; i < created; ++i)
                outputs_[i]->AbandonFile();
            return outcome;
        }
        for (OutputFolder* output : outputs_) {
            bool closeFailed = false;
            if (!output->CommitFile(ModeOf(entry), closeFailed))
                outcome =
                    OutputFailure(closeFailed ? kExtractCannotClose : kExtractCannotCreateOutput);
        }
        return outcome;
    }

    // The entry's folders in output and its new file, not yet under its name.
    Outcome CreateFile(OutputFolder& output, const std::vector<std::string>& elements,
                       const char* name) {
        int folder = -1;
        switch (output.OpenFolder(elements, elements.size() - 1, folder)) {
            case OutputFolder::Status::kThroughLink:
                return Unsafe(name);
            case OutputFolder::Status::kFailed:
                return OutputFailure(kExtractCannotCreateOutput);
            case OutputFolder::Status::kOk:
                break;
        }
        if (output.CreateFile(folder, elements.back(), index_) != OutputFolder::Status::kOk)
            return OutputFailure(kExtractCannotCreateOutput);
        return {};
    }

    // Writes bytes at offset into the entry's file in every output.
    bool WriteEverywhere(std::string_view bytes, std::int64_t offset) {
        for (OutputFolder* output : outputs_)
            if (!WriteAll(output->file(), bytes, offset, kMaxWrite))
                return false;
        return true;
    }

    // The entry's data, written behind the decoder; every byte is out (or
    // has failed) before the entry's files are closed or dropped.
    Outcome WriteData(archive_entry* entry) {
        Outcome outcome = DecodeData(entry);
        if (writer_.Drain() != 0 && outcome.code == kExtractOk)
            outcome = OutputFailure(kExtractCannotWrite);
        return outcome;
    }

    Outcome DecodeData(archive_entry* entry) {
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            // Never made a link: the file holds the link's text.
            const std::string_view text = LinkText(entry);
            Decoded(text);  // the link's data, which libarchive read with its header
            if (!shared_.Take(static_cast<std::int64_t>(text.size())))
                return TooLarge();
            if (!WriteEverywhere(text, 0))
                return OutputFailure(kExtractCannotWrite);
            return {};
        }
        const bool sizeSet = archive_entry_size_is_set(entry) != 0;
        const std::int64_t declared = sizeSet ? archive_entry_size(entry) : 0;
        std::int64_t written = 0;
        std::vector<int> files;
        for (OutputFolder* output : outputs_)
            files.push_back(output->file());
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(reader_, &block, &size, &offset);
            if (r == ARCHIVE_EOF)
                break;
            if (r < ARCHIVE_WARN)
                return DecoderFailure(reader_);
            written += static_cast<std::int64_t>(size);
            if (sizeSet ? written > declared : !shared_.Take(static_cast<std::int64_t>(size)))
                return sizeSet ? OutputFailure(kExtractCannotWrite) : TooLarge();
            if (size > 0) {
                const std::string_view bytes(static_cast<const char*>(block), size);
                Decoded(bytes);
                writer_.Post(files, offset, bytes);
            }
            if (r == ARCHIVE_WARN)  // the entry's checksum failed at its end
                return DecoderFailure(reader_);
        }
        if (sizeSet && written != declared)
            return OutputFailure(kExtractCannotWrite);
        return {};
    }

    Outcome TooLarge() const {
        return OutputFailure(kExtractCannotWrite, "the package unpacks to more than " +
                                                      std::to_string(shared_.budget.outputBytes) +
                                                      " bytes, the space it may use");
    }

    unsigned ModeOf(archive_entry* entry) const {
        const unsigned mask = shared_.budget.creationMask;
        if (archive_entry_filetype(entry) == AE_IFLNK)
            return 0666 & ~mask;
        return static_cast<unsigned>(archive_entry_perm(entry)) & 0777 & ~mask;
    }

    static Outcome Unsafe(const char* name) {
        return {kExtractOtherError, EPERM,
                std::string("entry path leaves the output folder: ") + name};
    }

    std::vector<OutputFolder*> outputs_;
    Shared& shared_;
    archive* reader_ = nullptr;
    std::uint64_t index_ = 0;           // of the reader's current entry
    archive_entry* pending_ = nullptr;  // read, but the next run's
    std::size_t folder_ = kNoFolder;    // whose data is being checked
    bool checking_ = false;             // it has a CRC, and its first entry was read here
    std::uint32_t crc_ = 0;             // of its data so far
    std::uint64_t decoded_ = 0;
    WriteBehind writer_{kWriteBehindBytes};
};

UnpackOutcome AsUnpackOutcome(const Outcome& outcome) {
    return {outcome.code, FailureText(outcome.code, outcome.number, outcome.detail)};
}

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

// A libarchive reader of package, opened; outcome tells why there is none.
Reader OpenReader(PackageReader& package, Outcome& outcome) {
    Reader reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        outcome = {kExtractNoMemory, ENOMEM, {}};
        return reader;
    }
    archive_read_support_format_7zip(reader.get());
    if (package.Open(reader.get()) != ARCHIVE_OK) {
        outcome = DecoderFailure(reader.get());
        return Reader(nullptr, &archive_read_free);
    }
    return reader;
}

// Reads the package's headers in order (their data skipped), each entry to
// visit until it says stop; outcome tells why the reading ended early.
void ForEachHeader(PackageReader& package, Outcome& outcome,
                   const std::function<bool(archive_entry*)>& visit) {
    const Reader reader = OpenReader(package, outcome);
    while (reader) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            return;
        if (r < ARCHIVE_WARN) {
            outcome = DecoderFailure(reader.get());
            return;
        }
        if (!visit(entry))
            return;
    }
}

// Takes runs until none is left or one before them failed: a run right after
// the one finished goes on with the same reader, any other opens a fresh one.
// Each run's outcome lands in outcomes; a reader that cannot even start (no
// memory or thread for its writer) takes no run and says why in unstarted.
void TakeRuns(PackageReader& package, std::vector<OutputFolder*> outputs, Shared& shared,
              const std::vector<FolderRun>& runs, std::vector<Outcome>& outcomes,
              Outcome& unstarted) {
    std::size_t run = SIZE_MAX;
    try {
        Unpacking unpacking(std::move(outputs), shared);
        Reader reader(nullptr, &archive_read_free);
        for (std::size_t last = SIZE_MAX; (run = shared.TakeRun()) < runs.size(); last = run) {
            if (run > shared.firstFailed())
                return;
            Outcome outcome;
            // Only a run that begins where the last ended goes on: between
            // others lie folders the reader would have to decode.
            if (!reader || run != last + 1 || runs[last].endEntry != runs[run].firstEntry) {
                reader = OpenReader(package, outcome);
                if (reader)
                    unpacking.Read(reader.get());
            }
            if (reader)
                outcome = unpacking.Run(runs[run], run);
            if (outcome.code != kExtractOk) {
                outcomes[run] = std::move(outcome);
                shared.Failed(run);
                return;
            }
        }
    } catch (const std::exception& e) {
        // Out of memory or threads: the run fails as a single reader's would.
        const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        Outcome outcome = memory ? Outcome{kExtractNoMemory, ENOMEM, {}}
                                 : Outcome{kExtractOtherError, 0, e.what()};
        if (run < runs.size()) {
            outcomes[run] = std::move(outcome);
            shared.Failed(run);
        } else {
            unstarted = std::move(outcome);
        }
    }
}

// Unpacks the runs with up to readers threads (this one among them), each
// further one reading the package and writing the outputs through copies of
// its own.
Outcome UnpackInRuns(PackageReader& package, const std::vector<OutputFolder*>& outputs,
                     Shared& shared, const std::vector<FolderRun>& runs, int readers) {
    std::vector<Outcome> outcomes(runs.size());
    struct Helper {
        std::unique_ptr<PackageReader> package;
        std::vector<OutputFolder> outputs;
        Outcome unstarted;
    };
    std::vector<Helper> helpers(static_cast<std::size_t>(readers - 1));
    std::vector<std::thread> threads;
    for (Helper& helper : helpers) {
        helper.package = package.Another();
        std::vector<OutputFolder*> theirs;
        helper.outputs.reserve(outputs.size());
        for (OutputFolder* output : outputs)
            theirs.push_back(&helper.outputs.emplace_back(output->Sibling()));
        try {
            threads.emplace_back(TakeRuns, std::ref(*helper.package), std::move(theirs),
                                 std::ref(shared), std::cref(runs), std::ref(outcomes),
                                 std::ref(helper.unstarted));
        } catch (const std::system_error&) {
            break;  // fewer threads: the runs still all get taken
        }
    }
    Outcome unstarted;
    TakeRuns(package, outputs, shared, runs, outcomes, unstarted);
    for (std::thread& thread : threads)
        thread.join();
    for (Helper& helper : helpers)
        for (std::size_t i = 0; i < helper.outputs.size(); ++i)
            outputs[i]->Adopt(helper.outputs[i]);
    const std::size_t failed = shared.firstFailed();
    if (failed < outcomes.size())
        return outcomes[failed];
    // Without a failure, a reader that started took every run left; runs
    // are undone only when none could start.
    for (std::size_t i = 0; i < threads.size(); ++i)
        if (helpers[i].unstarted.code == kExtractOk)
            return {};
    return unstarted;
}

// The runs to unpack, and how many readers take them: the whole package as
// one run for one reader unless the files are held and the folders pay for
// more; only the runs of the chosen entries when some are chosen.
std::vector<FolderRun> PlanRuns(const std::vector<SevenZipFolder>& folders,
                                const std::vector<OutputFolder*>& outputs,
                                const UnpackBudget& budget, int& readers,
                                std::optional<std::vector<FolderRun>> chosen) {
    readers = 1;
    const bool held = std::all_of(outputs.begin(), outputs.end(),
                                  [](const OutputFolder* output) { return output->holding(); });
    const int shared =
        budget.readers <= 1 || !held ? 1 : ReadersFor(folders, budget.readers, budget.memoryBytes);
    if (chosen) {
        readers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(shared),
                                                         std::max<std::size_t>(chosen->size(), 1)));
        return std::move(*chosen);
    }
    if (shared <= 1)
        return {FolderRun{}};
    std::vector<FolderRun> runs = FolderRuns(folders, shared);
    readers = runs.size() > 1 ? shared : 1;
    return runs;
}

}  // namespace

UnpackOutcome UnpackInto(PackageReader& package, OutputFolder& output, const UnpackBudget& budget,
                         const EntryListener& entries, OutputFolder* second,
                         std::span<const std::uint64_t> only) {
    std::vector<OutputFolder*> outputs = {&output};
    if (second != nullptr)
        outputs.push_back(second);
    Shared shared(budget, entries, only);
    // Read on every road: each folder's CRC is checked, and held files may be
    // shared among readers.
    std::optional<std::vector<FolderRun>> chosen;
    if (only.empty()) {
        if (auto folders = PackageFolders(package))
            shared.folders = std::move(*folders);
    } else {
        // The folders of other entries may be absent: the runs must skip them.
        auto contents = PackageContents(package);
        if (contents)
            chosen = ChosenRuns(*contents, only);
        if (!chosen)
            return AsUnpackOutcome(
                {kExtractOtherError, 0,
                 contents ? "a chosen entry lies past the package's last"
                          : "the package's header does not show where its entries are"});
        shared.folders = std::move(contents->folders);
    }
    int readers = 1;
    const std::vector<FolderRun> runs =
        PlanRuns(shared.folders, outputs, budget, readers, std::move(chosen));
    Outcome outcome = UnpackInRuns(package, outputs, shared, runs, readers);
    if (outcome.code == kExtractOk && !only.empty() && shared.reached.load() != only.size())
        outcome = {kExtractOtherError, 0, "the package holds fewer entries than were chosen"};
    return AsUnpackOutcome(outcome);
}

UnpackOutcome MeasureHeader(PackageReader& package, DeclaredContent& declared) {
    DeclaredContent counted;
    Outcome outcome;
    ForEachHeader(package, outcome, [&](archive_entry* entry) {
        std::uint64_t bytes = 0;
        if (archive_entry_filetype(entry) == AE_IFLNK)
            bytes = LinkText(entry).size();
        else if (archive_entry_filetype(entry) != AE_IFDIR && archive_entry_size_is_set(entry))
            bytes = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
        counted.unpackedBytes += std::min(bytes, UINT64_MAX - counted.unpackedBytes);
        ++counted.entries;
        return true;
    });
    declared = outcome.code == kExtractOk ? counted : DeclaredContent{};
    return AsUnpackOutcome(outcome);
}

UnpackOutcome ListEntries(PackageReader& package, ReportWriter& report) {
    const auto contents = PackageContents(package);
    if (!contents)
        return AsUnpackOutcome(
            {kExtractOtherError, 0, "the package's header does not show where its entries are"});
    Outcome outcome;
    std::uint64_t index = 0;
    ForEachHeader(package, outcome, [&](archive_entry* entry) {
        const char* name = archive_entry_pathname_utf8(entry);
        if (name == nullptr)
            name = archive_entry_pathname(entry);
        if (name == nullptr) {
            outcome = {kExtractOtherError, EILSEQ, "entry name cannot be read"};
            return false;
        }
        const unsigned type = archive_entry_filetype(entry);
        const auto folder = FolderOfEntry(*contents, index);
        report.Entry(index, folder ? *folder : UINT64_MAX,
                     type == AE_IFDIR   ? 'd'
                     : type == AE_IFLNK ? 'l'
                                        : 'f',
                     name);
        ++index;
        return true;
    });
    if (outcome.code == kExtractOk && index != contents->withData.size())
        outcome = {kExtractOtherError, 0, "the package's header lists other entries than it holds"};
    if (outcome.code == kExtractOk)
        for (std::size_t f = 0; f < contents->packed.size(); ++f)
            report.Folder(f, contents->packed[f].begin, contents->packed[f].end);
    return AsUnpackOutcome(outcome);
}

unsigned CreationMask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

}  // namespace varkoth
