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
#include "parallel_extract.h"
#include "ranged_download.h"
#include "two_way_extract.h"

namespace varkoth::prototype {

struct FastRoadResult {
    bool ok = false;
    double seconds = 0;
    std::vector<std::pair<std::string, double>> marks;
    bool ranged = false;
    std::size_t folders = 0;  // of the package
    int threads = 1;          // that unpacked it
    std::string failure;
};

// How the prototype unpacks: one thread; one thread with the writing on
// another; two runs of folders at once when the package has several (one
// thread when it has one), the writing on another thread; or two threads
// taking folders in turn, a fresh reader for each.
enum class Unpacking { kOneThread = 1, kWriteBehind = 2, kTwoFolders = 3, kFolderByFolder = 4 };

inline FastRoadResult FastRoad(const std::string& root, const std::string& url,
                               const std::string& packageDigests, Unpacking unpacking) {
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
    PackageSize packageSize;
    RangedDownload download(url, fd, arrived, packageSize);
    RangedResult fetched;
    double downloaded = 0;
    std::thread downloader([&] {
        fetched = download.Run();
        downloaded = since();
    });

    std::unique_ptr<WriteBehind> behind;
    if (unpacking != Unpacking::kOneThread)
        behind = std::make_unique<WriteBehind>(4 << 20);
    const std::vector<std::string> destinations = {install + "7.0.1/", install + "GAME/"};
    std::vector<std::unique_ptr<TwoWayExtract>> extracts;
    extracts.push_back(std::make_unique<TwoWayExtract>(destinations));
    bool unpacked = false;
    std::string unpackFailure;
    if (const auto size = packageSize.Wait()) {
        const auto outcome = ParallelExtract(fd, *size, arrived, destinations,
                                             unpacking >= Unpacking::kTwoFolders ? 2 : 1, extracts,
                                             behind.get(), unpacking == Unpacking::kFolderByFolder);
        unpacked = outcome.ok;
        unpackFailure = outcome.failure;
        result.folders = outcome.folders;
        result.threads = outcome.threads;
    }
    if (behind && !behind->Finish())
        unpacked = false;
    const double extracted = since();
    downloader.join();
    result.marks.emplace_back("download", downloaded);
    result.marks.emplace_back("extract (after download)", std::max(extracted, downloaded));
    result.ranged = fetched.ranged;
    ::close(fd);
    if (!fetched.ok || !unpacked || packageDigests.find(fetched.md5) == std::string::npos) {
        for (auto& extract : extracts)
            extract->Abandon();
        result.failure = !fetched.ok ? "download: " + fetched.failure
                         : !unpacked ? "extract: " + unpackFailure
                                     : "md5 mismatch";
        return result;
    }
    bool committed = true;
    for (auto& extract : extracts)
        committed = extract->Commit() && committed;
    if (!committed)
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
