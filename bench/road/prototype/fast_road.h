// The fast road, as a prototype to measure: the package is unpacked while it
// downloads (ranged download of start header, tail, body; libarchive reading
// the growing file), each file is written once to the base folder and once to
// the game run folder under a temporary name, the MD5 is taken as the bytes
// arrive, and only when it matches the manifest's are the files put in place,
// the version recorded and the version folder removed.
#pragma once

#include <archive.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "growing_archive.h"
#include "ranged_download.h"
#include "two_way_extract.h"

namespace varkoth::prototype {

struct FastRoadResult {
    bool ok = false;
    double seconds = 0;
    std::vector<std::pair<std::string, double>> marks;
    bool ranged = false;
    std::uint64_t waits = 0;  // reads that waited for the download
    std::string failure;
};

inline FastRoadResult FastRoad(const std::string& root, const std::string& url,
                               const std::string& packageDigests, bool writeBehind) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    FastRoadResult result;
    const std::string install = root + "/ZVRM/";
    const std::string version = install + "7.0.16/";
    std::filesystem::create_directories(version);
    const std::string packagePath = version + "ZVRM_Game20261212093015.dat";
    const int fd = ::open(packagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return result.failure = "cannot create the package file", result;

    ArrivedRanges arrived;
    RangedDownload download(url, fd, arrived);
    RangedResult fetched;
    double downloaded = 0;
    std::thread downloader([&] {
        fetched = download.Run();
        downloaded = since();
    });

    std::unique_ptr<WriteBehind> behind;
    if (writeBehind)
        behind = std::make_unique<WriteBehind>(16 << 20);
    TwoWayExtract extract({install + "7.0.1/", install + "GAME/"}, behind.get());
    bool unpacked = false;
    std::uint64_t waits = 0;
    if (const auto size = arrived.WaitSize()) {
        std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), &archive_read_free);
        archive_read_support_format_7zip(reader.get());
        GrowingArchive growing(fd, *size, arrived);
        unpacked = growing.Open(reader.get()) == ARCHIVE_OK && extract.Run(reader.get());
        if (!unpacked && extract.failure.empty())
            extract.failure =
                archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "open";
        waits = growing.waits;
    }
    if (behind && !behind->Finish())
        unpacked = false;
    const double extracted = since();
    downloader.join();
    result.marks.emplace_back("download", downloaded);
    result.marks.emplace_back("extract (after download)", std::max(extracted, downloaded));
    result.ranged = fetched.ranged;
    result.waits = waits;
    ::close(fd);
    if (!fetched.ok || !unpacked || packageDigests.find(fetched.md5) == std::string::npos) {
        extract.Abandon();
        result.failure = !fetched.ok ? "download: " + fetched.failure
                         : !unpacked ? "extract: " + extract.failure
                                     : "md5 mismatch";
        return result;
    }
    if (!extract.Commit())
        return result.failure = "commit", result;
    result.marks.emplace_back("commit", since());
    std::filesystem::remove(packagePath);
    const int record = ::open((install + "microversion.txt").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool recorded = record >= 0 && ::write(record, "7.0.16", 6) == 6 && ::close(record) == 0;
    std::filesystem::remove_all(version);
    result.marks.emplace_back("record+delete", since());
    result.seconds = since();
    result.ok = recorded;
    return result;
}

}  // namespace varkoth::prototype
