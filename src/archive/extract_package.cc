#include "archive/extract_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string_view>

#include "archive/output_folder.h"
#include "platform/file_io.h"

namespace varkoth {

namespace {

// Output files are written in pieces of at most this size.
constexpr std::size_t kMaxWrite = 4 * 1024 * 1024;
// How much of the archive is read at a time.
constexpr std::size_t kReadBlock = 1024 * 1024;
// The number written after the output failures (3 to 5).
constexpr int kOutputFailureNumber = 11;

struct Outcome {
    int code = kExtractOk;
    int number = 0;      // shown for code 9
    std::string detail;  // the decoder's or our own explanation
};

Outcome OutputFailure(int code) {
    return {code, kOutputFailureNumber, {}};
}

// Sorts a libarchive failure into the result codes. libarchive 3.6 names
// methods and filters it lacks "Unknown codec", "Unexpected codec" or
// "Unsupported ...", encrypted content "... encrypted, but currently not
// supported", and a data checksum failure "7-Zip bad CRC"; a memory shortage
// carries ENOMEM.
Outcome DecoderFailure(archive* reader) {
    const char* text = archive_error_string(reader);
    const std::string message = text != nullptr ? text : "unknown decoder failure";
    const int number = archive_errno(reader);
    auto has = [&](std::string_view part) { return message.find(part) != std::string::npos; };
    int code = kExtractOtherError;
    if (number == ENOMEM)
        code = kExtractNoMemory;
    else if (has("CRC"))
        code = kExtractCrcError;
    else if (has("codec") || has("nsupported") || has("not supported") || has("encrypted"))
        code = kExtractUnsupported;
    return {code, number, message};
}

void Report(std::FILE* out, const Outcome& outcome) {
    if (out == nullptr || outcome.code == kExtractOk)
        return;
    const char* text = nullptr;
    switch (outcome.code) {
        case kExtractCannotOpenInput:
            text = "can not open input file";
            break;
        case kExtractCannotCreateOutput:
            text = "can not open output file";
            break;
        case kExtractCannotWrite:
            text = "can not write output file";
            break;
        case kExtractCannotClose:
            text = "can not close output file";
            break;
        case kExtractUnsupported:
            text = "decoder doesn't support this archive";
            break;
        case kExtractNoMemory:
            text = "can not allocate memory";
            break;
        case kExtractCrcError:
            text = "CRC error";
            break;
        default:
            break;
    }
    if (text != nullptr)
        std::fprintf(out, "\nERROR: %s\n", text);
    if (outcome.code >= kExtractCannotCreateOutput && outcome.code <= kExtractCannotClose)
        std::fprintf(out, "\nERROR #%d\n", kOutputFailureNumber);
    if (outcome.code == kExtractOtherError)
        std::fprintf(out, "\nERROR #%d\n", outcome.number);
    if (!outcome.detail.empty())
        std::fprintf(out, "%s\n", outcome.detail.c_str());
    std::fflush(out);
}

// The permission bits a new file gets from the process's file-creation mask.
unsigned CreationMask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

class Extraction {
  public:
    Extraction(archive* reader, const std::string& prefix, std::FILE* diagnostics)
        : reader_(reader), output_(prefix), diagnostics_(diagnostics), mask_(CreationMask()) {}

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
        if (diagnostics_ != nullptr)
            std::fprintf(diagnostics_, "%s\n", name);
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
            if (!WriteAll(fd, text, 0, kMaxWrite))
                return OutputFailure(kExtractCannotWrite);
            return {};
        }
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
            if (size > 0 &&
                !WriteAll(fd, {static_cast<const char*>(block), size}, offset, kMaxWrite))
                return OutputFailure(kExtractCannotWrite);
            written += static_cast<std::int64_t>(size);
            if (r == ARCHIVE_WARN)  // the entry's checksum failed at its end
                return DecoderFailure(reader_);
        }
        if (archive_entry_size_is_set(entry) && written != archive_entry_size(entry))
            return OutputFailure(kExtractCannotWrite);
        return {};
    }

    unsigned ModeOf(archive_entry* entry) const {
        if (archive_entry_filetype(entry) == AE_IFLNK)
            return 0666 & ~mask_;
        return static_cast<unsigned>(archive_entry_perm(entry)) & 0777 & ~mask_;
    }

    static Outcome Unsafe(const char* name) {
        return {kExtractOtherError, EPERM,
                std::string("entry path leaves the output folder: ") + name};
    }

    archive* reader_;
    OutputFolder output_;
    std::FILE* diagnostics_;
    unsigned mask_;
};

// The output folder prefix as a folder: entry names always follow a "/".
std::string FolderOf(const std::string& prefix) {
    if (prefix.empty() || prefix.back() == '/')
        return prefix;
    return prefix + "/";
}

}  // namespace

int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath) {
    return ExtractPackage(outputPrefix, archivePath, stdout);
}

int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath,
                   std::FILE* diagnostics) {
    OwnedFd input(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!input.ok() || ::fstat(input.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        Report(diagnostics, {kExtractCannotOpenInput, 0, {}});
        return kExtractCannotOpenInput;
    }
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        Report(diagnostics, {kExtractNoMemory, ENOMEM, {}});
        return kExtractNoMemory;
    }
    archive_read_support_format_7zip(reader.get());
    Outcome outcome;
    if (archive_read_open_fd(reader.get(), input.get(), kReadBlock) != ARCHIVE_OK)
        outcome = DecoderFailure(reader.get());
    else
        outcome = Extraction(reader.get(), FolderOf(outputPrefix), diagnostics).Run();
    Report(diagnostics, outcome);
    return outcome.code;
}

}  // namespace varkoth
