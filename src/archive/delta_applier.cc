/*
 * Runs a delta package through one Applier. Run reads the prologue and list through a
 * position-tracking Stream, checks the budgets and each source's presence and size, and starts a
 * SourceCheck thread to hash the sources. MakeFile then decodes each file's frames through
 * DecodeFrame into the OutputFolder. The Applier owns one zstd context and two 1 MiB buffers that
 * every frame reuses. sources_ points to Run's SourceCheck only while Run runs, and each failure
 * after that asks it for the base's verdict before returning.
 */
#include "archive/delta_applier.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/delta_format.h"
#include "archive/extract_result.h"
#include "platform/digest.h"

namespace varkoth {

namespace {

// 1 MiB per read: the size of each read of packed bytes and of each hashing read of a source.
constexpr std::size_t kReadChunk = 1 << 20;
// 1 MiB of decoded output per decompress call, so each call ends in one write and one digest
// update.
constexpr std::size_t kWriteChunk = 1 << 20;

// Pairs a code with its FailureText, so every failure carries a readable reason.
UnpackOutcome Fail(int code, int number, std::string_view detail) {
    return {code, FailureText(code, number, detail)};
}

// The package, read front to back by position.
class Stream {
  public:
    explicit Stream(int fd) : fd_(fd) {}
    // Exactly size bytes, or false (cut short or unreadable).
    bool Read(char* data, std::size_t size) {
        while (size > 0) {
            // Reading by offset leaves the descriptor's own position untouched. A return of 0 is
            // the package's end and counts as cut short, as does any error other than EINTR.
            const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset_));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
            offset_ += static_cast<std::uint64_t>(n);
        }
        return true;
    }
    bool AtEnd() const {
        char byte = 0;
        // True only when a one-byte read at the current offset returns 0, the end of the file.
        return ::pread(fd_, &byte, 1, static_cast<off_t>(offset_)) == 0;
    }

  private:
    int fd_;
    std::uint64_t offset_ = 0;
};

// The source below base (links never followed), open for reading; empty
// with errno set when it cannot be opened.
OwnedFd OpenSource(int base, const std::vector<std::string>& elements) {
    // Starts from a fresh descriptor of base itself, so the loop can replace folder step by step
    // without closing the caller's base.
    OwnedFd folder(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Every element but the last is opened as a folder. ParseLine turns away empty names, so
    // elements.back() below always has an element.
    for (std::size_t i = 0; folder.ok() && i + 1 < elements.size(); ++i)
        folder = OwnedFd(::openat(folder.get(), elements[i].c_str(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.ok())
        return OwnedFd();
    // Non-blocking, so that a FIFO in the base folder cannot hold the open.
    return OwnedFd(::openat(folder.get(), elements.back().c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// The source of file, open and of its listed size and SHA-256; code 1 and
// why otherwise. hash: also read it whole and compare its digest.
UnpackOutcome CheckSource(int base, const DeltaFile& file, bool hash, OwnedFd& source) {
    // The name already passed ParseDeltaList, so EntryPathElements gives a value here.
    const auto elements = EntryPathElements(file.name);
    source = OpenSource(base, *elements);
    struct stat st {};
    if (!source.ok() || ::fstat(source.get(), &st) != 0)
        return Fail(kExtractCannotOpenInput, errno, "the base file " + file.name + " is missing");
    // A folder, device or FIFO (opened without blocking) is turned away here, before any read.
    if (!S_ISREG(st.st_mode))
        return Fail(kExtractCannotOpenInput, 0, "the base file " + file.name + " is no file");
    if (static_cast<std::uint64_t>(st.st_size) != file.sourceSize)
        return Fail(kExtractCannotOpenInput, 0,
                    "the base file " + file.name + " has " + std::to_string(st.st_size) +
                        " bytes, the delta was made against " + std::to_string(file.sourceSize));
    // Run's early pass and MakeFile call with hash false and check only the size; the SHA-256 is
    // left to SourceCheck.
    if (!hash)
        return {};
    Digest digest(DigestKind::kSha256);
    std::vector<char> buffer(kReadChunk);
    // Reads by position in 1 MiB chunks up to the listed size: a 2.5 MiB source takes reads of 1,
    // 1 and 0.5 MiB.
    for (std::uint64_t at = 0; at < file.sourceSize;) {
        const ssize_t n =
            ::pread(source.get(), buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(kExtractCannotOpenInput, errno, "cannot read the base file " + file.name);
        digest.Update({buffer.data(), static_cast<std::size_t>(n)});
        at += static_cast<std::uint64_t>(n);
    }
    if (digest.HexDigest() != file.sourceSha256)
        return Fail(kExtractCannotOpenInput, 0,
                    "the base file " + file.name + " is not the one the delta was made against");
    return {};
}

// The sources' digests, read on a thread of their own while the frames
// decode: on two cores the base is hashed in the time the results take to
// make. A base that is not the one the package was made against still fails
// before anything is judged, and soon: the decoding looks between frames.
class SourceCheck {
  public:
    // files must outlive the thread. Run declares its SourceCheck after files, so the jthread is
    // stopped and joined before files goes.
    SourceCheck(int base, const std::vector<DeltaFile>& files)
        : thread_([this, base, &files](std::stop_token stop) { Run(stop, base, files); }) {}

    // The acquire pairs with the release store in Run, so a caller that sees true also sees
    // result_ filled.
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Once every source is hashed: the first that failed, or nothing.
    const UnpackOutcome& Result() {
        // Joining waits for the remaining digests, or for the early return after a failure. After
        // that result_ no longer changes, and Result may be called again.
        if (thread_.joinable())
            thread_.join();
        return result_;
    }

  private:
    void Run(std::stop_token stop, int base, const std::vector<DeltaFile>& files) {
        for (const DeltaFile& file : files) {
            // The jthread's destructor asks for the stop when Run leaves early. The check between
            // files lets the thread end without hashing the rest, but a file already being hashed
            // is read to its end.
            if (stop.stop_requested())
                return;
            OwnedFd source;
            // Whole-file entries have no source to check.
            if (file.method != DeltaMethod::kDelta)
                continue;
            if (UnpackOutcome checked = CheckSource(base, file, true, source); checked.code != 0) {
                result_ = std::move(checked);
                failed_.store(true, std::memory_order_release);
                return;
            }
        }
    }

    UnpackOutcome result_;
    // MakeFile reads this between frames, to stop decoding against a base already known to be
    // wrong.
    std::atomic<bool> failed_{false};
    std::jthread thread_;  // last: starts once the rest is made
};

// A window of the source, mapped read-only.
class Window {
  public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() { Unmap(); }
    bool Map(int fd, std::uint64_t offset, std::size_t size) {
        // A Window maps one range at a time; mapping again first releases the old range.
        Unmap();
        const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        // mmap needs a page-aligned offset. With 4096-byte pages and offset 10000, aligned is
        // 8192, length_ is size plus 1808, and data_ points 1808 bytes into the mapping.
        const std::uint64_t aligned = offset - offset % page;
        length_ = size + static_cast<std::size_t>(offset - aligned);
        void* mapped =
            ::mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(aligned));
        if (mapped == MAP_FAILED)
            return false;
        mapping_ = mapped;
        data_ = static_cast<const char*>(mapped) + (offset - aligned);
        return true;
    }
    const char* data() const { return data_; }

  private:
    void Unmap() {
        if (mapping_ != nullptr)
            ::munmap(mapping_, length_);
        mapping_ = nullptr;
    }
    void* mapping_ = nullptr;
    std::size_t length_ = 0;
    const char* data_ = nullptr;
};

struct DCtxFree {
    // Lets unique_ptr free the zstd context through ZSTD_freeDCtx.
    void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes would keep the loop spinning. It is reported as ENOSPC so that
            // the caller's message has a cause.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

class Applier {
  public:
    Applier(int package, int base, OutputFolder& output, const DeltaBudget& budget)
        : in_(package), base_(base), output_(output), budget_(budget) {}

    UnpackOutcome Run(const EntryListener& names) {
        std::string prologueBytes(kDeltaPrologueBytes, '\0');
        const bool whole = in_.Read(prologueBytes.data(), prologueBytes.size());
        const DeltaPrologue prologue = ReadDeltaPrologue(prologueBytes);
        // Run takes a version of 0 as no delta package at all (the first seven bytes were not the
        // magic), and reports it with code 9.
        if (!whole || prologue.version == 0)
            return Fail(kExtractOtherError, 0, "not a delta package");
        // The eighth byte must equal the magic's last byte. Any other value is a package of
        // another version and gets code 6 rather than 9.
        if (prologue.version != static_cast<unsigned char>(kDeltaMagic.back()))
            return Fail(kExtractUnsupported, 0,
                        "a delta package of version " + std::to_string(prologue.version));
        // Once the version matches, listBytes is empty only when the declared length passes
        // kMaxDeltaListBytes. So the string below is never sized beyond that limit.
        if (!prologue.listBytes)
            return Fail(kExtractOtherError, 0, "the delta package's list is too long");
        std::string listText(*prologue.listBytes, '\0');
        if (!in_.Read(listText.data(), listText.size()))
            return Fail(kExtractOtherError, 0, "the delta package is cut short");
        std::optional<std::vector<DeltaFile>> files = ParseDeltaList(listText);
        if (!files)
            return Fail(kExtractOtherError, 0, "the delta package's list breaks the format");
        // The entry limit is checked before any file, folder or decoder is made.
        if (files->size() > budget_.entryLimit)
            return Fail(kExtractCannotCreateOutput, 0,
                        "the delta package holds more files than allowed");
        std::uint64_t total = 0;
        for (const DeltaFile& file : *files) {
            // Subtracting instead of adding cannot overflow, because total never exceeds
            // outputBytes. With outputBytes 100 and sizes 60 then 50: 50 > 40, so the package
            // fails before a byte is written.
            if (file.targetSize > budget_.outputBytes - total)
                return Fail(kExtractCannotWrite, EFBIG,
                            "the delta package's files would not fit in the space granted");
            total += file.targetSize;
        }
        // Every source's presence and size before the first frame: a base
        // that is not the one the package was made against fails at once;
        // their digests follow beside the decoding.
        for (const DeltaFile& file : *files) {
            OwnedFd source;
            // Only delta files have a source. The descriptor opened here is dropped at the end of
            // each pass, and MakeFile opens it again.
            if (file.method == DeltaMethod::kDelta)
                if (UnpackOutcome checked = CheckSource(base_, file, false, source);
                    checked.code != 0)
                    return checked;
        }
        SourceCheck sources(base_, *files);  // ends (stopped) before files goes
        // Set only after the early checks, so none of the failures returned above asks it.
        sources_ = &sources;
        dctx_.reset(ZSTD_createDCtx());
        // The window limit caps what a frame may ask the decoder to hold. A frame that needs more
        // fails in ZSTD_decompressStream instead of allocating.
        if (!dctx_ || ZSTD_isError(ZSTD_DCtx_setParameter(dctx_.get(), ZSTD_d_windowLogMax,
                                                          kMaxDeltaWindowLog)))
            return Fail(kExtractNoMemory, ENOMEM, "cannot make the delta decoder");
        packed_.resize(kReadChunk);
        decoded_.resize(kWriteChunk);
        // order counts files in list order and is handed to CreateFile for each one.
        std::uint64_t order = 0;
        for (const DeltaFile& file : *files) {
            if (names)
                names(file.name);
            UnpackOutcome made = MakeFile(file, order++);
            if (made.code != 0) {
                // Only the file being made is abandoned here. What becomes of the files made
                // before it is left to the caller.
                output_.AbandonFile();
                // A result made from a base that is not the listed one says
                // less than the base's own failure.
                const UnpackOutcome& source = sources_->Result();
                return source.code != 0 ? source : made;
            }
        }
        // Even with every file made, a base whose digest differs fails the package. Result waits
        // for the hashing to end.
        if (const UnpackOutcome& source = sources_->Result(); source.code != 0)
            return source;
        if (!in_.AtEnd())
            return Fail(kExtractOtherError, 0, "the delta package has bytes after its last frame");
        return {};
    }

  private:
    UnpackOutcome MakeFile(const DeltaFile& file, std::uint64_t order) {
        // The last element is the file's name and the rest are its folders; ParseDeltaList already
        // checked that the name splits.
        const std::vector<std::string> elements = *EntryPathElements(file.name);
        int folder = -1;
        // Opens or makes the first size minus one elements as folders. kThroughLink becomes code 9
        // and kFailed code 3.
        switch (output_.OpenFolder(elements, elements.size() - 1, folder)) {
            case OutputFolder::Status::kThroughLink:
                return Fail(kExtractOtherError, ELOOP, "the path of " + file.name + " is a link");
            case OutputFolder::Status::kFailed:
                return Fail(kExtractCannotCreateOutput, errno,
                            "cannot make the folder of " + file.name);
            case OutputFolder::Status::kOk:
                break;
        }
        if (output_.CreateFile(folder, elements.back(), order) != OutputFolder::Status::kOk)
            return Fail(kExtractCannotCreateOutput, errno, "cannot make " + file.name);
        OwnedFd source;
        // The source is opened again here so its windows can be mapped. Its size is checked once
        // more; its digest is left to SourceCheck.
        if (file.method == DeltaMethod::kDelta)
            if (UnpackOutcome checked = CheckSource(base_, file, false, source); checked.code != 0)
                return checked;
        Digest digest(DigestKind::kSha256);
        // Frames are read until their target bytes add up to targetSize. A file of size 0 reads no
        // frame at all, since ReadDeltaFrame refuses a frame of 0 target bytes.
        for (std::uint64_t written = 0; written < file.targetSize;) {
            // Between frames, a failed base digest ends the work with the base's own failure
            // instead of decoding further.
            if (sources_->failed())
                return sources_->Result();
            std::string header(kDeltaFrameHeaderBytes, '\0');
            if (!in_.Read(header.data(), header.size()))
                return Fail(kExtractOtherError, 0, "the delta package is cut short");
            const std::optional<DeltaFrame> frame = ReadDeltaFrame(header);
            if (!frame)
                return Fail(kExtractOtherError, 0,
                            "a frame of " + file.name + " breaks the format");
            // Written so that it cannot overflow. For a 100-byte file with 70 written, a frame of
            // 40 target bytes is refused before any of its bytes are read.
            if (frame->targetBytes > file.targetSize - written)
                return Fail(kExtractOtherError, EFBIG,
                            "the frames of " + file.name + " write more than its listed size");
            // Whole frames need no source. A delta frame's window must lie inside the listed
            // source size, and comparing against the remainder keeps offset plus bytes from
            // overflowing.
            if (frame->kind == FrameKind::kDelta &&
                (file.method != DeltaMethod::kDelta || frame->windowOffset > file.sourceSize ||
                 frame->windowBytes > file.sourceSize - frame->windowOffset))
                return Fail(kExtractOtherError, 0,
                            "a frame of " + file.name + " refers beyond its base file");
            if (UnpackOutcome decoded = DecodeFrame(*frame, source.get(), digest, file.name);
                decoded.code != 0)
                return decoded;
            written += frame->targetBytes;
        }
        // DecodeFrame feeds the digest as it writes, and the digest is compared only after the
        // last frame.
        if (digest.HexDigest() != file.targetSha256)
            return Fail(kExtractCrcError, 0, file.name + " does not match its listed SHA-256");
        bool closeFailed = false;
        // Only permission bits survive, minus the umask: a listed mode of 775 with mask 022 gives
        // 755. closeFailed tells a failed close (code 5) from any other failure to keep the file
        // (code 3).
        if (!output_.CommitFile(file.mode & 0777 & ~budget_.creationMask, closeFailed))
            return closeFailed
                       ? Fail(kExtractCannotClose, errno, "cannot close " + file.name)
                       : Fail(kExtractCannotCreateOutput, errno, "cannot keep " + file.name);
        return {};
    }

    // Reads the frame's packed bytes and writes what they decode to, never
    // more than the frame's target bytes.
    UnpackOutcome DecodeFrame(const DeltaFrame& frame, int source, Digest& digest,
                              const std::string& name) {
        // One context serves every frame. Resetting the session only clears the last frame's state
        // and keeps the window limit set in Run.
        ZSTD_DCtx* dctx = dctx_.get();
        ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
        Window window;
        // The window stays mapped until DecodeFrame returns, because the decoder reads the prefix
        // in place throughout the frame. zstd counts a referenced prefix for one frame only, so
        // each delta frame refers to its own.
        if (frame.kind == FrameKind::kDelta) {
            // ENOMEM from mmap becomes the no-memory code 7. Any other error is a source that
            // cannot be read.
            if (!window.Map(source, frame.windowOffset, frame.windowBytes))
                return errno == ENOMEM ? Fail(kExtractNoMemory, ENOMEM, {})
                                       : Fail(kExtractCannotOpenInput, errno,
                                              "cannot map the base file " + name);
            if (ZSTD_isError(ZSTD_DCtx_refPrefix(dctx, window.data(), frame.windowBytes)))
                return Fail(kExtractNoMemory, ENOMEM, {});
        }
        // unread counts the frame's packed bytes not yet read, so no read ever takes bytes of the
        // next frame's header.
        std::uint32_t unread = frame.packedBytes;
        std::uint64_t produced = 0;
        ZSTD_inBuffer input{packed_.data(), 0, 0};
        bool first = true;
        for (;;) {
            // Refills only once the decoder has used every byte of the last chunk. A frame of 3
            // MiB packed is read as three 1 MiB chunks.
            if (input.pos == input.size && unread > 0) {
                const std::size_t chunk = std::min<std::size_t>(unread, packed_.size());
                if (!in_.Read(packed_.data(), chunk))
                    return Fail(kExtractOtherError, 0, "the delta package is cut short");
                unread -= static_cast<std::uint32_t>(chunk);
                // A frame header that is missing, cut short or without a content size gives zstd's
                // unknown or error value, which no 32-bit targetBytes equals, so the check below
                // rejects it.
                input = {packed_.data(), chunk, 0};
                // The frame must say how much it makes before it makes any.
                if (first && ZSTD_getFrameContentSize(packed_.data(), chunk) != frame.targetBytes)
                    return Fail(kExtractOtherError, 0,
                                "a frame of " + name + " does not declare its target size");
                first = false;
            }
            ZSTD_outBuffer output{decoded_.data(), decoded_.size(), 0};
            // Each call fills at most 1 MiB of output. rest is 0 once the frame is fully decoded
            // and flushed.
            const std::size_t rest = ZSTD_decompressStream(dctx, &output, &input);
            if (ZSTD_isError(rest)) {
                if (ZSTD_getErrorCode(rest) == ZSTD_error_memory_allocation)
                    return Fail(kExtractNoMemory, ENOMEM, {});
                return Fail(kExtractOtherError, 0,
                            "a frame of " + name + " fails: " + ZSTD_getErrorName(rest));
            }
            // Checked before writing. With targetBytes of 4 MiB and 3.5 MiB produced, a call that
            // gives 0.6 MiB fails, and none of it reaches the file.
            if (output.pos > frame.targetBytes - produced)
                return Fail(kExtractOtherError, EFBIG,
                            "a frame of " + name + " writes more than it declares");
            produced += output.pos;
            // Every decoded byte goes both to the output file and to the file's digest.
            if (!WriteAll(output_.file(), decoded_.data(), output.pos))
                return Fail(kExtractCannotWrite, errno, "cannot write " + name);
            digest.Update({decoded_.data(), output.pos});
            if (rest == 0)
                break;
            // With no packed bytes left, the input used up and room still in output, the decoder
            // has stalled for want of input, so the frame ended early. A full output buffer
            // instead loops to flush more.
            if (unread == 0 && input.pos == input.size && output.pos < output.size)
                return Fail(kExtractOtherError, 0, "a frame of " + name + " is cut short");
        }
        // After the frame ends, leftover packed bytes or a produced count other than targetBytes
        // break the format. The first case keeps the stream from drifting into the next header.
        if (unread != 0 || input.pos != input.size || produced != frame.targetBytes)
            return Fail(kExtractOtherError, 0, "a frame of " + name + " breaks the format");
        return {};
    }

    Stream in_;
    int base_;
    OutputFolder& output_;
    const DeltaBudget& budget_;
    SourceCheck* sources_ = nullptr;  // Run's, while it decodes
    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx_;
    // packed_ and decoded_ are sized once in Run and reused for every frame.
    std::vector<char> packed_;
    std::vector<char> decoded_;
};

}  // namespace

UnpackOutcome ApplyDelta(int package, int baseFolder, OutputFolder& output,
                         const DeltaBudget& budget, const EntryListener& names) {
    // A fresh Applier for each call, so no state carries over from one package to the next.
    return Applier(package, baseFolder, output, budget).Run(names);
}

}  // namespace varkoth
