#include "archive/package_unpacker.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>

#include "archive/extract_result.h"
#include "platform/file_io.h"

namespace varkoth {

namespace {

// Output files are written in pieces of at most this size.
constexpr std::size_t kMaxWrite = 4 * 1024 * 1024;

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
    Unpacking(archive* reader, OutputFolder& output, const UnpackBudget& budget,
              const EntryListener& entries)
        : reader_(reader), output_(output), budget_(budget), entries_(entries) {}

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
            int folder = -1;
            // A folder that cannot be made fails the files that go into it.
            if (output_.OpenFolder(*elements, elements->size(), folder) ==
                OutputFolder::Status::kThroughLink)
                return Unsafe(name);
            return {};
        }
        if (elements->empty())
            return OutputFailure(kExtractCannotCreateOutput);
        if (archive_entry_size_is_set(entry) && !Fits(archive_entry_size(entry)))
            return TooLarge();
        int folder = -1;
        switch (output_.OpenFolder(*elements, elements->size() - 1, folder)) {
            case OutputFolder::Status::kThroughLink:
                return Unsafe(name);
            case OutputFolder::Status::kFailed:
                return OutputFailure(kExtractCannotCreateOutput);
            case OutputFolder::Status::kOk:
                break;
        }
        if (output_.CreateFile(folder, elements->back()) != OutputFolder::Status::kOk)
            return OutputFailure(kExtractCannotCreateOutput);
        Outcome outcome = WriteData(entry);
        if (outcome.code != kExtractOk) {
            output_.AbandonFile();
            return outcome;
        }
        bool closeFailed = false;
        if (!output_.CommitFile(ModeOf(entry), closeFailed))
            return OutputFailure(closeFailed ? kExtractCannotClose : kExtractCannotCreateOutput);
        return {};
    }

    Outcome WriteData(archive_entry* entry) {
        const int fd = output_.file();
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            // Never made a link: the file holds the link's text.
            const char* target = archive_entry_symlink_utf8(entry);
            const std::string_view text = target != nullptr ? target : "";
            if (!Fits(static_cast<std::int64_t>(text.size())))
                return TooLarge();
            if (!WriteAll(fd, text, 0, kMaxWrite))
                return OutputFailure(kExtractCannotWrite);
            used_ += text.size();
            return {};
        }
        const bool sizeSet = archive_entry_size_is_set(entry) != 0;
        const std::int64_t declared = sizeSet ? archive_entry_size(entry) : 0;
        std::int64_t written = 0;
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
            if (size > 0 &&
                !WriteAll(fd, {static_cast<const char*>(block), size}, offset, kMaxWrite))
                return OutputFailure(kExtractCannotWrite);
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
    OutputFolder& output_;
    const UnpackBudget& budget_;
    const EntryListener& entries_;
    std::uint64_t used_ = 0;  // bytes of the entries written so far
};

}  // namespace

Unpacked UnpackPackage(PackageReader& package, OutputFolder& output, const UnpackBudget& budget,
                       const EntryListener& entries) {
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), &archive_read_free);
    Outcome outcome;
    if (!reader) {
        outcome = {kExtractNoMemory, ENOMEM, {}};
    } else {
        archive_read_support_format_7zip(reader.get());
        if (package.Open(reader.get()) != ARCHIVE_OK)
            outcome = DecoderFailure(reader.get());
        else
            outcome = Unpacking(reader.get(), output, budget, entries).Run();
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
