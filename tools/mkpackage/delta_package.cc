/*
 * Builds a delta package by cutting each named file of the new game folder into frames of at most
 * frameBytes and compressing each with zstd against a window of the same file in the previous
 * folder, keeping whichever of the delta or a whole-frame compression is smaller. Mapped gives
 * both files as views, WindowFor places the source window and Compress makes one frame. Frames go
 * to a side file first, because the prologue ahead of them needs the list's length, known only
 * once every file is done. The package is then assembled in a .part file and renamed over the
 * destination.
 */
#include "delta_package.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file_digest.h"
#include "platform/owned_fd.h"

namespace varkoth::mkpackage {

namespace {

namespace fs = std::filesystem;

// Deleter that lets unique_ptr free the zstd context on every return path of Compress.
struct CCtxFree {
    void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};

// A file mapped read-only, whole.
class Mapped {
  public:
    // An empty file counts as mapped with a null pointer and size zero, since mmap refuses a zero
    // length, so view() is then empty. Closing the descriptor on return leaves the mapping in
    // place.
    bool Map(const std::string& path) {
        OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
            return false;
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ == 0)
            return true;
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (mapped == MAP_FAILED)
            return false;
        data_ = static_cast<const char*>(mapped);
        return true;
    }
    // data_ is null after a failed or empty Map, so only a real mapping is unmapped.
    ~Mapped() {
        if (data_ != nullptr)
            ::munmap(const_cast<char*>(data_), size_);
    }
    std::string_view view() const { return {data_, size_}; }

  private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Smallest log from 10 whose window holds bytes, capped at kMaxDeltaWindowLog: exactly 4 MiB
// (2^22) gives 22, one byte more gives 23 if the cap allows, and zero gives 10.
int WindowLogFor(std::uint64_t bytes) {
    int log = 10;  // libzstd's smallest window
    while (log < kMaxDeltaWindowLog && (1ULL << log) < bytes)
        ++log;
    return log;
}

// One zstd frame of target (declaring its size), against prefix when it is
// not empty; nothing when libzstd refuses.
std::optional<std::string> Compress(std::string_view target, std::string_view prefix, int level,
                                    int workers) {
    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx)
        return std::nullopt;
    ZSTD_CCtx* c = cctx.get();
    // Any refused parameter refuses the frame. The window log covers prefix plus target so matches
    // can reach anywhere in the prefix.
    for (const auto& [parameter, value] :
         {std::pair{ZSTD_c_compressionLevel, level},
          std::pair{ZSTD_c_nbWorkers, std::max(workers, 1)},
          std::pair{ZSTD_c_enableLongDistanceMatching, 1},
          std::pair{ZSTD_c_windowLog, WindowLogFor(prefix.size() + target.size())},
          std::pair{ZSTD_c_contentSizeFlag, 1}, std::pair{ZSTD_c_checksumFlag, 1}})
        if (ZSTD_isError(ZSTD_CCtx_setParameter(c, parameter, value)))
            return std::nullopt;
    // libzstd references the prefix without copying it and uses it for this one frame only, so the
    // source mapping must outlive the compression.
    if (!prefix.empty() && ZSTD_isError(ZSTD_CCtx_refPrefix(c, prefix.data(), prefix.size())))
        return std::nullopt;
    // The pledged size is what the content-size flag writes into the frame header.
    if (ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(c, target.size())))
        return std::nullopt;
    // Sized by ZSTD_compressBound so the frame fits. The loop repeats ZSTD_e_end until nothing is
    // left to flush, and gives up if the buffer fills first.
    std::string out(ZSTD_compressBound(target.size()), '\0');
    ZSTD_inBuffer input{target.data(), target.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    for (;;) {
        const std::size_t rest = ZSTD_compressStream2(c, &output, &input, ZSTD_e_end);
        if (ZSTD_isError(rest))
            return std::nullopt;
        if (rest == 0)
            break;
        if (output.pos == output.size)
            return std::nullopt;
    }
    out.resize(output.pos);
    return out;
}

// The source window for the frame at [offset, offset + size) of a target of
// targetSize bytes: the whole source when it fits, else a window of
// windowBytes centred where the frame lies in proportion.
std::pair<std::uint64_t, std::uint64_t> WindowFor(std::uint64_t offset, std::uint64_t size,
                                                  std::uint64_t targetSize,
                                                  std::uint64_t sourceSize,
                                                  std::uint64_t windowBytes) {
    if (sourceSize <= windowBytes)
        return {0, sourceSize};
    // The frame's midpoint maps to the same fraction of the source, and the window is centred
    // there and clamped inside it. With targetSize 1000, sourceSize 2000 and windowBytes 300, a
    // frame at 400 of size 100 gives middle 900 and start 750. A frame at 0 gives middle 100 and
    // start -50, clamped to 0.
    const double middle = (static_cast<double>(offset) + static_cast<double>(size) / 2) /
                          static_cast<double>(targetSize) * static_cast<double>(sourceSize);
    const double start = std::clamp(middle - static_cast<double>(windowBytes) / 2, 0.0,
                                    static_cast<double>(sourceSize - windowBytes));
    return {static_cast<std::uint64_t>(start), windowBytes};
}

// Permission bits recorded for the file, 0644 when stat fails.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
}

}  // namespace

DeltaPackageResult MakeDeltaPackage(const std::string& package, const std::string& game,
                                    const std::string& previous,
                                    const std::vector<std::string>& files,
                                    const DeltaSettings& settings) {
    DeltaPackageResult result;
    // Sets the message and returns a copy of the result with ok still false.
    auto fail = [&result](std::string message) {
        result.message = std::move(message);
        return result;
    };
    if (settings.frameBytes == 0 || settings.frameBytes > kMaxDeltaFrameTarget)
        return fail("a frame must make 1 byte to 64 MiB");
    // Three frames' worth of source per window, capped by kMaxDeltaWindow: 1 MiB frames get 3 MiB
    // windows.
    const std::uint64_t windowBytes =
        std::min<std::uint64_t>(3ULL * settings.frameBytes, kMaxDeltaWindow);
    const std::string dataPath = package + ".frames.part";
    std::ofstream data(dataPath, std::ios::binary | std::ios::trunc);
    for (const std::string& name : files) {
        if (name.find('\n') != std::string::npos)
            return fail("a file name holds a line end: " + name);
        const std::string targetPath = (fs::path(game) / name).string();
        const std::string sourcePath = (fs::path(previous) / name).string();
        DeltaFile file;
        file.name = name;
        file.mode = ModeOf(targetPath);
        Mapped target;
        if (!target.Map(targetPath))
            return fail("cannot read " + targetPath);
        file.targetSize = target.view().size();
        file.targetSha256 = FileDigest(targetPath, DigestKind::kSha256);
        Mapped source;
        std::error_code ec;
        // A missing or non-regular base file leaves hasSource false and maps no source.
        if (fs::is_regular_file(sourcePath, ec)) {
            if (!source.Map(sourcePath))
                return fail("cannot read " + sourcePath);
            file.hasSource = true;
            file.sourceSize = source.view().size();
            file.sourceSha256 = FileDigest(sourcePath, DigestKind::kSha256);
        }
        if (file.targetSha256.empty() || (file.hasSource && file.sourceSha256.empty()))
            return fail("cannot read " + name);
        // An empty target makes no frame. For 150 bytes with frameBytes 64, the frames are 64, 64
        // and 22 bytes.
        for (std::uint64_t offset = 0; offset < file.targetSize;) {
            const std::string_view bytes = target.view().substr(
                offset, std::min<std::uint64_t>(settings.frameBytes, file.targetSize - offset));
            DeltaFrame frame;
            frame.targetBytes = static_cast<std::uint32_t>(bytes.size());
            std::optional<std::string> best;
            // A delta is tried only against a non-empty base, and libzstd refusing it ends the
            // whole package rather than falling back.
            if (file.sourceSize > 0) {
                const auto [windowOffset, windowSize] =
                    WindowFor(offset, bytes.size(), file.targetSize, file.sourceSize, windowBytes);
                best = Compress(bytes, source.view().substr(windowOffset, windowSize),
                                settings.level, settings.workers);
                if (!best)
                    return fail("libzstd refused to make a delta of " + name);
                frame.kind = FrameKind::kDelta;
                frame.windowOffset = windowOffset;
                frame.windowBytes = static_cast<std::uint32_t>(windowSize);
            }
            const std::optional<std::string> quick =
                best ? Compress(bytes, {}, 1, settings.workers) : std::nullopt;
            // Whole at the full level is tried when there is no delta, or when the cheap level-1
            // pass is under twice the delta. A 1000-byte delta with an 1800-byte quick pass tries
            // it; with 2500 bytes it does not.
            if (!best || (quick && quick->size() < 2 * best->size())) {
                std::optional<std::string> whole =
                    Compress(bytes, {}, settings.level, settings.workers);
                if (!whole)
                    return fail("libzstd refused to compress " + name);
                if (!best || whole->size() < best->size()) {
                    best = std::move(whole);
                    // Rebuilt as a whole frame keeping targetBytes, so no window from the delta
                    // try remains.
                    frame = DeltaFrame{FrameKind::kWhole, frame.targetBytes, 0, 0, 0};
                }
            }
            // A file counts as delta once any one of its frames is.
            if (frame.kind == FrameKind::kDelta)
                file.method = DeltaMethod::kDelta;
            frame.packedBytes = static_cast<std::uint32_t>(best->size());
            data << ComposeDeltaFrame(frame) << *best;
            offset += bytes.size();
        }
        result.files.push_back(std::move(file));
    }
    data.close();
    const std::string list = ComposeDeltaList(result.files);
    // close() flushed the frames, so a write error shows in data.fail() here.
    if (data.fail() || list.size() > kMaxDeltaListBytes)
        return fail(data.fail() ? "cannot write " + dataPath : "the file list is too long");
    const std::string partPath = package + ".part";
    {
        std::ofstream out(partPath, std::ios::binary | std::ios::trunc);
        std::ifstream frames(dataPath, std::ios::binary);
        out << ComposeDeltaPrologue(static_cast<std::uint32_t>(list.size())) << list;
        // Inserting a stream buffer that yields nothing sets failbit on out, so a package with no
        // frames writes only prologue and list.
        if (frames.peek() != std::ifstream::traits_type::eof())
            out << frames.rdbuf();
        out.close();
        if (out.fail())
            return fail("cannot write " + partPath);
    }
    std::error_code ec;
    // The side file goes either way; the rename replaces any earlier package in one step.
    fs::remove(dataPath, ec);
    fs::rename(partPath, package, ec);
    if (ec)
        return fail("cannot write " + package + ": " + ec.message());
    result.bytes = fs::file_size(package, ec);
    result.ok = true;
    return result;
}

}  // namespace varkoth::mkpackage

namespace varkoth::mkpackage {

bool PackDelta(const std::string& package, const std::string& game, const std::string& previous,
               const std::vector<std::string>& files, const DeltaSettings& settings) {
    const DeltaPackageResult made = MakeDeltaPackage(package, game, previous, files, settings);
    if (!made.ok) {
        std::fprintf(stderr, "varkoth-mkpackage: %s: %s\n", package.c_str(), made.message.c_str());
        return false;
    }
    // Same report line as the 7z packages, then each file's method.
    std::printf("  %-12s %10llu bytes, %zu files\n",
                std::filesystem::path(package).filename().c_str(),
                static_cast<unsigned long long>(made.bytes), made.files.size());
    for (const DeltaFile& file : made.files)
        std::printf("    %s: %s\n", file.method == DeltaMethod::kDelta ? "delta" : "whole",
                    file.name.c_str());
    return true;
}

}  // namespace varkoth::mkpackage
