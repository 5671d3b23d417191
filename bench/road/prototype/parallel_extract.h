// Unpacking a growing 7z file on several threads, one folder (solid block) at
// a time each: every thread has a libarchive reader of its own over the same
// file, takes the next folder nobody has taken, skips (unread, so undecoded)
// to its first entry and unpacks the entries up to the next folder's first.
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
// join its extract's pending list (Commit or Abandon them afterwards). With
// one thread, the writing is left to behind when given.
inline ParallelOutcome ParallelExtract(int fd, std::uint64_t size, ArrivedRanges& arrived,
                                       const std::vector<std::string>& destinations, int threads,
                                       std::vector<std::unique_ptr<TwoWayExtract>>& extracts,
                                       WriteBehind* behind) {
    ParallelOutcome outcome;
    const auto folders = FoldersOfGrowingFile(fd, size, arrived);
    const std::size_t count = folders ? folders->size() : 0;
    outcome.folders = count;
    outcome.threads = count >= 2 ? threads : 1;
    std::atomic<std::size_t> nextFolder{0};
    std::atomic<bool> failed{false};
    std::vector<std::string> failures(static_cast<std::size_t>(outcome.threads));
    auto work = [&](int t) {
        auto& extract = *extracts[static_cast<std::size_t>(t)];
        std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), &archive_read_free);
        archive_read_support_format_7zip(reader.get());
        GrowingArchive growing(fd, size, arrived);
        if (growing.Open(reader.get()) != ARCHIVE_OK) {
            failures[static_cast<std::size_t>(t)] = "open";
            failed = true;
            return;
        }
        std::uint64_t cur = 0;
        if (count < 2) {
            if (!extract.Run(reader.get())) {
                failures[static_cast<std::size_t>(t)] = extract.failure;
                failed = true;
            }
            return;
        }
        for (std::size_t f; !failed && (f = nextFolder++) < count;) {
            const std::uint64_t begin = f == 0 ? 0 : (*folders)[f].firstEntry;
            const std::uint64_t end = f + 1 < count ? (*folders)[f + 1].firstEntry : UINT64_MAX;
            if (!extract.RunRange(reader.get(), cur, begin, end)) {
                failures[static_cast<std::size_t>(t)] = extract.failure;
                failed = true;
            }
        }
    };
    if (outcome.threads == 1)
        extracts[0]->SetBehind(behind);
    while (extracts.size() < static_cast<std::size_t>(outcome.threads))
        extracts.push_back(std::make_unique<TwoWayExtract>(destinations));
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
