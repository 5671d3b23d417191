#include "archive/package_unpacker.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/extract_result.h"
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

class Unpacking {
  public:
    Unpacking(archive* reader, std::vector<OutputFolder*> outputs, const UnpackBudget& budget,
              const EntryListener& entries)
        : reader_(reader), outputs_(std::move(outputs)), budget_(budget), entries_(entries) {}

    Outcome Run() {
        for (;;) {
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(reader_, &entry);
            if (r == ARCHIVE_EOF)
                return {};
            if (r < ARCHIVE_WARN)
                return DecoderFailure(reader_);
            if (Outcome outcome = ExtractEntry(entry); outcome.code != kExtractOk)
                return outcome;
        }
    }

  private:
    Outcome ExtractEntry(archive_entry* entry) {
        const char* name = archive_entry_pathname_utf8(entry);
        if (name == nullptr)
            name = archive_entry_pathname(entry);
        if (name == nullptr)
            return {kExtractOtherError, EILSEQ, "entry name cannot be read"};
        if (entries_)
            entries_(name);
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
        if (archive_entry_size_is_set(entry) && !Fits(archive_entry_size(entry)))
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
        if (output.CreateFile(folder, elements.back()) != OutputFolder::Status::kOk)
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
            const char* target = archive_entry_symlink_utf8(entry);
            const std::string_view text = target != nullptr ? target : "";
            if (!Fits(static_cast<std::int64_t>(text.size())))
                return TooLarge();
            if (!WriteEverywhere(text, 0))
                return OutputFailure(kExtractCannotWrite);
            used_ += text.size();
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
            if (sizeSet ? written > declared : !Fits(written))
                return sizeSet ? OutputFailure(kExtractCannotWrite) : TooLarge();
            if (size > 0)
                writer_.Post(files, offset, {static_cast<const char*>(block), size});
            if (r == ARCHIVE_WARN)  // the entry's checksum failed at its end
                return DecoderFailure(reader_);
        }
        if (sizeSet && written != declared)
            return OutputFailure(kExtractCannotWrite);
        used_ += static_cast<std::uint64_t>(written);
        return {};
    }

    // True when size more bytes stay within the budget.
    bool Fits(std::int64_t size) const {
        return size >= 0 && static_cast<std::uint64_t>(size) <= budget_.outputBytes - used_;
    }

    Outcome TooLarge() const {
        return OutputFailure(kExtractCannotWrite, "the package unpacks to more than " +
                                                      std::to_string(budget_.outputBytes) +
                                                      " bytes, the space it may use");
    }

    unsigned ModeOf(archive_entry* entry) const {
        if (archive_entry_filetype(entry) == AE_IFLNK)
            return 0666 & ~budget_.creationMask;
        return static_cast<unsigned>(archive_entry_perm(entry)) & 0777 & ~budget_.creationMask;
    }

    static Outcome Unsafe(const char* name) {
        return {kExtractOtherError, EPERM,
                std::string("entry path leaves the output folder: ") + name};
    }

    archive* reader_;
    std::vector<OutputFolder*> outputs_;
    const UnpackBudget& budget_;
    const EntryListener& entries_;
    std::uint64_t used_ = 0;  // bytes of the entries written so far
    WriteBehind writer_{kWriteBehindBytes};
};

}  // namespace

Unpacked UnpackPackage(PackageReader& package, OutputFolder& output, const UnpackBudget& budget,
                       const EntryListener& entries, OutputFolder* second) {
    std::vector<OutputFolder*> outputs = {&output};
    if (second != nullptr)
        outputs.push_back(second);
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), &archive_read_free);
    Outcome outcome;
    if (!reader) {
        outcome = {kExtractNoMemory, ENOMEM, {}};
    } else {
        archive_read_support_format_7zip(reader.get());
        if (package.Open(reader.get()) != ARCHIVE_OK)
            outcome = DecoderFailure(reader.get());
        else
            outcome = Unpacking(reader.get(), std::move(outputs), budget, entries).Run();
    }
    return {outcome.code, FailureText(outcome.code, outcome.number, outcome.detail)};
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
