#include "archive/folder_runs.h"

#include <algorithm>
#include <string>

namespace varkoth {

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
// Below this a package unpacks too quickly for a second reader to pay.
constexpr std::uint64_t kSmallestShared = 16 * kMiB;
// No run is smaller (but the last) ...
constexpr std::uint64_t kSmallestRun = 8 * kMiB;
// ... nor smaller than the whole over this many per reader.
constexpr std::uint64_t kRunsPerReader = 8;
// What each reader takes beside its decoder: its stack and its writer's,
// the write-behind queue, the read block and libarchive's buffers.
constexpr std::uint64_t kReaderOverhead = 24 * kMiB;
// The malloc arena the readers' threads may add to the address space.
constexpr std::uint64_t kSpareArena = 64 * kMiB;

std::uint64_t UnpackedTotal(const std::vector<SevenZipFolder>& folders) {
    std::uint64_t total = 0;
    for (const SevenZipFolder& folder : folders)
        total += std::min(folder.unpackSize, UINT64_MAX - total);
    return total;
}

}  // namespace

int ReadersFor(const std::vector<SevenZipFolder>& folders, int readers, std::uint64_t memoryBytes) {
    if (readers <= 1 || folders.size() < 2 || UnpackedTotal(folders) < kSmallestShared)
        return 1;
    std::uint64_t decoder = 0;
    for (const SevenZipFolder& folder : folders)
        decoder = std::max(decoder, folder.decoderMemory);
    if (decoder == kUnknownDecoderMemory)
        return 1;
    auto n = static_cast<std::uint64_t>(
        std::min<std::size_t>(static_cast<std::size_t>(readers), folders.size()));
    const std::uint64_t room = memoryBytes / 2;
    while (n > 1 && (room < kSpareArena || (room - kSpareArena) / n < decoder + kReaderOverhead))
        --n;
    return static_cast<int>(n);
}

std::vector<FolderRun> FolderRuns(const std::vector<SevenZipFolder>& folders, int readers) {
    const std::uint64_t least = std::max(
        kSmallestRun, UnpackedTotal(folders) /
                          (kRunsPerReader * static_cast<std::uint64_t>(std::max(readers, 1))));
    std::vector<FolderRun> runs(1);
    std::uint64_t size = 0;  // of the run being filled
    for (const SevenZipFolder& folder : folders) {
        if (size >= least) {
            runs.back().endEntry = folder.firstEntry;
            runs.push_back({folder.firstEntry, UINT64_MAX});
            size = 0;
        }
        size += std::min(folder.unpackSize, UINT64_MAX - size);
    }
    return runs;
}

std::optional<std::vector<FolderRun>> ChosenRuns(const SevenZipContents& contents,
                                                 std::span<const std::uint64_t> entries) {
    const std::vector<SevenZipFolder>& folders = contents.folders;
    auto folderRun = [&](std::size_t f) {
        return FolderRun{folders[f].firstEntry,
                         f + 1 < folders.size() ? folders[f + 1].firstEntry : UINT64_MAX};
    };
    std::vector<FolderRun> runs;
    for (std::uint64_t entry : entries) {
        if (entry >= contents.withData.size())
            return std::nullopt;
        // Entries come in order, so only the last run may cover this one.
        if (!runs.empty() && runs.back().endEntry > entry)
            continue;
        const std::optional<std::size_t> folder = FolderOfEntry(contents, entry);
        if (!folder) {
            runs.push_back({entry, entry + 1});
            continue;
        }
        // The folder's run takes in the entries without data met before it.
        const FolderRun run = folderRun(*folder);
        while (!runs.empty() && runs.back().firstEntry >= run.firstEntry)
            runs.pop_back();
        runs.push_back(run);
    }
    return runs;
}

namespace {

// The start header's, end header's and tail's places and the tail's bytes.
struct Tail {
    ByteRange header;
    ByteRange range;
    std::string bytes;
};

std::optional<Tail> ReadTail(const PackageReader& package) {
    const auto size = static_cast<std::uint64_t>(package.size());
    const auto start = package.ReadAt(0, std::min(kSevenZipStartHeaderSize, size));
    const auto header = start ? EndHeaderRange(*start, size) : std::nullopt;
    if (!header || header->size() > kMaxSevenZipHeader)
        return std::nullopt;
    const auto headerBytes = package.ReadAt(header->begin, header->end);
    const auto tail = headerBytes ? TailRange(*headerBytes, *header, size) : std::nullopt;
    if (!tail || tail->size() > kMaxSevenZipHeader)
        return std::nullopt;
    auto tailBytes = package.ReadAt(tail->begin, tail->end);
    if (!tailBytes)
        return std::nullopt;
    return Tail{*header, *tail, std::move(*tailBytes)};
}

}  // namespace

std::optional<std::vector<SevenZipFolder>> PackageFolders(const PackageReader& package) {
    const auto tail = ReadTail(package);
    return tail ? SevenZipFolders(tail->bytes, tail->range.begin, tail->header) : std::nullopt;
}

std::optional<SevenZipContents> PackageContents(const PackageReader& package) {
    const auto tail = ReadTail(package);
    return tail ? SevenZipContentsOf(tail->bytes, tail->range.begin, tail->header) : std::nullopt;
}

}  // namespace varkoth
