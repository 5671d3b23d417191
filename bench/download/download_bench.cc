// Download benchmark: a large file served on loopback is fetched by the
// launcher's DownloadFile and by the curl command, side by side, twice each;
// prints the best throughput of each, their ratio, and the launcher's peak
// memory before and after the downloads (flat: independent of the file size).
// With "sha256" the launcher takes the file's SHA-256 as it writes it (as a
// run with a signing key does) and the reference is curl followed by sha256sum.
//
// download_bench [size in MiB, default 1024] [work folder, default /tmp/varkoth-bench-download]
//                [sha256]

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/loopback.h"
#include "core/launcher.h"
#include "net/digest_sink.h"
#include "net/download.h"
#include "net/test_bytes.h"
#include "platform/file_digest.h"
#include "support/fake_platform.h"

// posix_spawnp hands this to each child, so curl and sha256sum run with the benchmark's own
// environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Writes size bytes to path in 1 MiB pseudo-random blocks, truncating any earlier file. It returns
// false if the open, any write or the close fails, and a short write also counts as a failure. For
// 2.5 MiB the loop writes 1 MiB, 1 MiB, then 0.5 MiB.
bool MakeFile(const std::string& path, std::uint64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(1 << 20);
    varkoth::test::FillPseudoRandom(block.data(), block.size());
    for (std::uint64_t done = 0; done < size;) {
        std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
        // The first byte takes the block's index in MiB (done >> 20), so block 0 starts with 0 and
        // block 1 with 1. Being a char, it repeats after 256 blocks.
        block[0] = static_cast<char>(done >> 20);  // no two blocks alike
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    return ::close(fd) == 0;
}

// Seconds a command takes to succeed, or -1.
double RunCommand(std::vector<std::string> args) {
    // The pointers point into args' own strings, which is why args is taken by value and outlives
    // the spawn. The array must end with nullptr.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The clock starts before the spawn, so the time includes the process start as well as the
    // work.
    auto start = Clock::now();
    pid_t pid = 0;
    // posix_spawnp looks argv[0] up in PATH. A failed spawn returns -1 without waiting.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A non-zero exit or a death by signal gives -1; curl -f, for instance, exits non-zero on an
    // HTTP error.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // stoull throws on a non-numeric argument. The default 1024 MiB becomes 1073741824 bytes
    // below.
    std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    std::string dir = argc > 2 ? argv[2] : "/tmp/varkoth-bench-download";
    const bool sha256 = argc > 3 && std::string(argv[3]) == "sha256";
    std::uint64_t size = mib << 20;
    fs::create_directories(dir);
    std::string source = dir + "/big.bin";
    std::printf("download benchmark: %llu MiB on loopback, work folder %s\n",
                static_cast<unsigned long long>(mib), dir.c_str());
    if (!MakeFile(source, size)) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    int port = 0;
    // StartFileServer fills port. A non-positive pid or port is treated as the server not having
    // started.
    pid_t server = varkoth::bench::StartFileServer("/big.bin", source, port);
    if (server <= 0 || port <= 0) {
        std::fprintf(stderr, "the file server did not start\n");
        return 1;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

    varkoth::test::FakePlatform fake;
    varkoth::Settings settings =
        varkoth::Settings::From([](const char*) -> const char* { return nullptr; });
    settings.installRoots = {dir};
    varkoth::Launcher launcher(settings, fake.Bundle());
    int messages = 0;
    varkoth::DownloadOptions options = varkoth::LauncherDownloadOptions(launcher);
    varkoth::DownloadObserver observer;
    observer.journal = [&launcher](std::string_view line) { launcher.WriteJournal(line); };
    observer.progress = [&](int) { ++messages; };
    varkoth::DigestSink digests{varkoth::DigestKind::kSha256};
    // Only in sha256 mode does DownloadFile get the sink, whose result is later checked against a
    // separate hash of the written file.
    if (sha256)
        options.digests = &digests;

    // VmHWM is this process's peak resident size. Comparing it before and after shows whether the
    // downloads raised the peak.
    long hwmBefore = varkoth::bench::StatusKiB("VmHWM:");
    // Both start far above any real time, so the first successful run always replaces them through
    // std::min.
    double best[2] = {1e300, 1e300};  // launcher, curl
    bool ok = true;
    for (int round = 0; round < 2 && ok; ++round) {
        // Round 0 runs the launcher then curl, and round 1 runs curl then the launcher, so the
        // order favours neither side.
        for (int which : {round, 1 - round}) {  // alternate who goes first
            std::string out = dir + (which == 0 ? "/launcher.bin" : "/curl.bin");
            double seconds = -1;
            if (which == 0) {
                // Reset on each launcher run, so the printed count is that of the last one.
                messages = 0;
                auto start = Clock::now();
                const auto result = varkoth::DownloadFile(url, out, options, observer);
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                // A digest mismatch fails the run just as an incomplete download does.
                if (result != varkoth::DownloadResult::kComplete ||
                    (sha256 && digests.HexDigest(varkoth::DigestKind::kSha256) !=
                                   varkoth::FileDigest(out, varkoth::DigestKind::kSha256)))
                    seconds = -1;
            } else {
                seconds = RunCommand({"curl", "-s", "-f", "-o", out, url});
                // sha256sum runs only in sha256 mode and only after curl succeeds. Its time is
                // added to curl's, and its failure fails the run.
                double digest = sha256 && seconds >= 0 ? RunCommand({"sha256sum", out}) : 0;
                seconds = digest < 0 ? -1 : seconds + digest;
            }
            std::error_code ec;
            // With an error_code, file_size returns (uintmax_t)-1 on error, which never equals
            // size, so a missing file fails as well.
            if (seconds < 0 || fs::file_size(out, ec) != size) {
                std::fprintf(stderr, "%s download failed\n", which == 0 ? "launcher" : "curl");
                ok = false;
                // The break leaves the inner loop, and ok = false ends the outer one.
                break;
            }
            best[which] = std::min(best[which], seconds);
            // Each run's output is removed before the next run writes it again.
            fs::remove(out, ec);
        }
    }
    long hwmAfter = varkoth::bench::StatusKiB("VmHWM:");
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::error_code ec;
    fs::remove(source, ec);
    // Cleanup ignores errors, so folders that are already gone do no harm.
    fs::remove_all(dir + "/ZVRM", ec);
    if (!ok)
        return 1;

    // Decimal megabytes: 1024 MiB is about 1073.7 MB, and at 2.0 s that gives 536.9 MB/s.
    double mb = static_cast<double>(size) / 1e6;
    std::printf("launcher DownloadFile%s: %8.1f MB/s (%.2f s, %d progress messages)\n",
                sha256 ? " + SHA-256" : "", mb / best[0], best[0], messages);
    std::printf("curl command%s:          %8.1f MB/s (%.2f s)\n", sha256 ? " + sha256sum" : "",
                mb / best[1], best[1]);
    // Curl's time over the launcher's equals the launcher's speed over curl's. With curl at 9 s
    // and the launcher at 10 s the ratio is 0.90.
    std::printf("throughput ratio launcher/curl: %.2f (goal: at least 0.90)\n", best[1] / best[0]);
    std::printf(
        "launcher peak memory (VmHWM): %ld KiB before, %ld KiB after the downloads "
        "(growth %ld KiB)\n",
        hwmBefore, hwmAfter, hwmAfter - hwmBefore);
    return 0;
}
