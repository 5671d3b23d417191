// Unpacking a growing 7z file on several threads, each a run of consecutive
// folders (solid blocks) of about the same unpacked size: every thread has a
// libarchive reader of its own over the same file, skips (unread) to its
// first folder's first entry and unpacks the entries up to the next run's
// first. libarchive decodes nothing for entries skipped before it has decoded
// anything, but decodes every skipped entry after that, so a thread must
// never skip once it has begun: the runs are fixed before the threads start.
// The folders come from the archive's tail, read from the file once the
// download has it; an archive whose header cannot be read so, or that has a
// single folder, is unpacked by one thread.
#pragma once

#include <archive.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/seven_zip_layout.h"
#include "growing_archive.h"
#include "two_way_extract.h"

namespace varkoth::prototype {

// The folders, read from the file as soon as its tail has arrived.
inline std::optional<std::vector<SevenZipFolder>> FoldersOfGrowingFile(int fd, std::uint64_t size,
                                                                       ArrivedRanges& arrived) {
    auto read = [&](std::uint64_t begin, std::uint64_t end) -> std::optional<std::string> {
        if (arrived.Wait(begin, end - begin) < end - begin)
            return std::nullopt;
        std::string bytes(static_cast<std::size_t>(end - begin), '\0');
        if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(begin)) !=
            static_cast<ssize_t>(bytes.size()))
            return std::nullopt;
        return bytes;
    };
    const auto start = read(0, std::min<std::uint64_t>(kSevenZipStartHeaderSize, size));
    const auto header = start ? EndHeaderRange(*start, size) : std::nullopt;
    const auto headerBytes = header ? read(header->begin, header->end) : std::nullopt;
    const auto tail = headerBytes ? TailRange(*headerBytes, *header, size) : std::nullopt;
    if (!tail || tail->end - tail->begin > (64u << 20))
        return std::nullopt;
    const auto tailBytes = read(tail->begin, tail->end);
    return tailBytes ? SevenZipFolders(*tailBytes, tail->begin, *header) : std::nullopt;
}

struct ParallelOutcome {
    bool ok = false;
    std::string failure;
    std::size_t folders = 0;
    int threads = 1;
};

// Unpacks into destinations with up to threads threads; each thread's files
// join its extract's pending list (Commit or Abandon them afterwards). The
// writing is left to behind when given (one writer for every thread).
inline ParallelOutcome ParallelExtract(int fd, std::uint64_t size, ArrivedRanges& arrived,
                                       const std::vector<std::string>& destinations, int threads,
                                       std::vector<std::unique_ptr<TwoWayExtract>>& extracts,
                                       WriteBehind* behind, bool folderByFolder = false) {
    ParallelOutcome outcome;
    const auto folders = FoldersOfGrowingFile(fd, size, arrived);
    const std::size_t count = folders ? folders->size() : 0;
    outcome.folders = count;
    outcome.threads = count >= 2 ? threads : 1;
    // Thread t unpacks the entries from cuts[t] up to cuts[t + 1].
    std::vector<std::uint64_t> cuts = {0};
    if (outcome.threads > 1 && !folderByFolder) {
        std::uint64_t total = 0, done = 0;
        for (const auto& folder : *folders)
            total += folder.unpackSize;
        for (std::size_t f = 0; f < count; ++f) {
            // A folder whose middle lies past the next cut line starts a run.
            const std::uint64_t middle = done + (*folders)[f].unpackSize / 2;
            if (f > 0 && cuts.size() < static_cast<std::size_t>(outcome.threads) &&
                middle * static_cast<std::uint64_t>(outcome.threads) >= total * cuts.size())
                cuts.push_back((*folders)[f].firstEntry);
            done += (*folders)[f].unpackSize;
        }
        outcome.threads = static_cast<int>(cuts.size());
    }
    cuts.push_back(UINT64_MAX);
    std::atomic<bool> failed{false};
    std::vector<std::string> failures(static_cast<std::size_t>(outcome.threads));
    // Folder by folder: each thread takes the next folder nobody has taken
    // and reads it with a reader of its own (opening one reads only the
    // header), so no thread ever skips after decoding.
    std::atomic<std::size_t> nextFolder{0};
    auto folderWork = [&](int t) {
        const auto i = static_cast<std::size_t>(t);
        auto& extract = *extracts[i];
        for (std::size_t f; !failed && (f = nextFolder++) < count;) {
            std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(),
                                                               &archive_read_free);
            archive_read_support_format_7zip(reader.get());
            GrowingArchive growing(fd, size, arrived);
            std::uint64_t cur = 0;
            const std::uint64_t begin = f == 0 ? 0 : (*folders)[f].firstEntry;
            const std::uint64_t end = f + 1 < count ? (*folders)[f + 1].firstEntry : UINT64_MAX;
            if (growing.Open(reader.get()) != ARCHIVE_OK) {
                failures[i] = "open";
                failed = true;
            } else if (!extract.RunRange(reader.get(), cur, begin, end)) {
                failures[i] = extract.failure;
                failed = true;
            }
        }
    };
    auto work = [&](int t) {
        if (folderByFolder && count >= 2)
            return folderWork(t);
        const auto i = static_cast<std::size_t>(t);
        auto& extract = *extracts[i];
        std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), &archive_read_free);
        archive_read_support_format_7zip(reader.get());
        GrowingArchive growing(fd, size, arrived);
        std::uint64_t cur = 0;
        if (growing.Open(reader.get()) != ARCHIVE_OK) {
            failures[i] = "open";
            failed = true;
        } else if (!extract.RunRange(reader.get(), cur, cuts[i], cuts[i + 1])) {
            failures[i] = extract.failure;
            failed = true;
        }
    };
    while (extracts.size() < static_cast<std::size_t>(outcome.threads))
        extracts.push_back(std::make_unique<TwoWayExtract>(destinations));
    for (auto& extract : extracts)
        extract->SetBehind(behind);
    std::vector<std::thread> workers;
    for (int t = 1; t < outcome.threads; ++t)
        workers.emplace_back(work, t);
    work(0);
    for (auto& w : workers)
        w.join();
    outcome.ok = !failed;
    for (const auto& f : failures)
        if (!f.empty())
            outcome.failure = f;
    return outcome;
}

}  // namespace varkoth::prototype
