// Continued download benchmark: a 7z package (random and compressible files,
// 7zz at the packaging tool's level) served by nginx on loopback is fetched
// by the launcher's DownloadFile, cut at 60 % and continued. Each round also
// has `curl -C -` fetch the same rest from the same cut file, in alternating
// order. Prints medians: the bytes fetched again (by the continued download,
// from nginx's log) over the package's size, the continued download's time
// against curl's, and the time to read the unpacked size from the header
// (in the confined unpacker) against `7zz l`.
//
// resume_bench [package MiB, default 1024] [work folder] [rounds, default 5]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/timing.h"
#include "archive/package_measure.h"
#include "core/launcher.h"
#include "net/download.h"
#include "net/kept_part.h"
#include "net/test_bytes.h"
#include "platform/file_digest.h"
#include "support/fake_platform.h"
#include "support/nginx_server.h"

namespace {

namespace fs = std::filesystem;
using varkoth::bench::Clock;
using varkoth::bench::Median;
using varkoth::bench::Run;
using varkoth::bench::Seconds;

// A game-like folder: incompressible data (textures, audio) and text-like
// data (scripts, tables) that 7z shrinks, so the package is about `bytes`.
bool MakePackage(const std::string& dir, std::uint64_t bytes, const std::string& package) {
    const std::string game = dir + "/game";
    fs::create_directories(game + "/ZVRM_Data");
    std::ofstream random(game + "/ZVRM_Data/resources.assets", std::ios::binary);
    std::vector<char> block(1 << 20);
    // Writes whole 1 MiB blocks while fewer than nine tenths of `bytes` are written, so the last
    // block may pass that mark: for 1024 MiB the limit is 966367641 bytes, and 922 blocks (922
    // MiB) are written.
    for (std::uint64_t done = 0; done < bytes * 9 / 10; done += block.size()) {
        // The seed is the block's MiB index plus one, so each block gets its own seed.
        varkoth::test::FillPseudoRandom(block.data(), block.size(),
                                        static_cast<std::uint32_t>(done >> 20) + 1);
        random.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::ofstream text(game + "/ZVRM_Data/level0", std::ios::binary);
    // Lines are appended until at least half of `bytes` of text is written; the numbers repeat
    // with periods 1000, 977 and 41, which gives 7z repetition to shrink.
    for (std::uint64_t done = 0, n = 0; done < bytes / 2; ++n) {
        std::string line = "entity " + std::to_string(n) + " position " +
                           std::to_string(n * 7 % 1000) + " " + std::to_string(n * 13 % 977) +
                           " model props/crate_" + std::to_string(n % 41) + ".mesh\n";
        text << line;
        done += line.size();
    }
    // Both streams are closed before 7zz runs so that all their buffered bytes are on disk.
    random.close();
    text.close();
    fs::create_directories(fs::path(package).parent_path());
    // Run gives a negative value on failure, the same rule main uses for curl's time.
    return Run({"7zz", "a", "-t7z", "-mx=5", "-bd", package, game + "/ZVRM_Data"}) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each argument is optional and taken by position; std::stoull and std::stoi throw on text
    // that is not a number, which ends the program.
    const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const std::string dir = argc > 2 ? argv[2] : "/tmp/varkoth-bench-resume";
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
    const std::string site = dir + "/site";
    const std::string package = site + "/version/7.0.16/ZVRM.7z";
    fs::create_directories(dir);
    std::error_code ec;
    // The package is made only when absent and kept for later runs, so a different MiB argument
    // has no effect once it exists; the size used below comes from the file itself.
    if (!fs::exists(package, ec)) {
        std::printf("making a %llu MiB package with 7zz -mx=5 (once; kept in %s)\n",
                    static_cast<unsigned long long>(mib), dir.c_str());
        if (!MakePackage(dir, mib << 20, package)) {
            std::fprintf(stderr, "7zz failed\n");
            return 1;
        }
        // Only the package is kept; the unpacked folder is removed after packing.
        fs::remove_all(dir + "/game", ec);
    }
    const std::uint64_t size = fs::file_size(package);
    varkoth::test::NginxServer nginx(site);
    std::string error;
    if (!nginx.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string url = nginx.Url("/version/7.0.16/ZVRM.7z?t=1");
    std::printf("package %.1f MiB, served by nginx on loopback, %d rounds\n",
                static_cast<double>(size) / (1 << 20), rounds);

    varkoth::test::FakePlatform fake;
    varkoth::Settings settings =
        varkoth::Settings::From([](const char*) -> const char* { return nullptr; });
    settings.installRoots = {dir};
    varkoth::Launcher launcher(settings, fake.Bundle());
    const std::string target = dir + "/launcher.dat";
    const std::string curlFile = dir + "/curl.dat";
    // A cut percentage, where -1 means no cut; with 60 the first progress report at 60 % or more
    // asks the run to stop.
    int cutAt = -1;
    varkoth::DownloadObserver observer;
    observer.journal = [&launcher](std::string_view line) { launcher.WriteJournal(line); };
    observer.progress = [&](int percent) {
        if (cutAt >= 0 && percent >= cutAt)
            launcher.run.RequestStop();
    };
    // The launcher's options, with the run's stop as it is now.
    auto options = [&launcher] {
        varkoth::DownloadOptions o = varkoth::LauncherDownloadOptions(launcher);
        o.resumeKey = "/version/7.0.16/ZVRM.7z";
        return o;
    };
    // Reads the number after the last space of nginx's last access log line; an empty log gives 0.
    auto lastBytesSent = [&] {
        auto log = nginx.AccessLog();
        return log.empty() ? 0.0 : std::stod(log.back().substr(log.back().rfind(' ') + 1));
    };

    std::vector<double> again, launcherTimes, curlTimes, ratios, headerTimes, listTimes;
    for (int round = 0; round < rounds; ++round) {
        // Removing the target and its kept part makes the first download of each round start at
        // byte zero.
        fs::remove(target, ec);
        varkoth::ForgetKeptPart(target);
        cutAt = 60;
        // The previous round ended its cut with a stop request, so the stop is renewed before the
        // new download.
        launcher.run.RenewStop();
        varkoth::DownloadFile(url, target, options(), observer);
        const std::uint64_t kept = fs::file_size(target, ec);
        // curl starts from a copy of the same cut file, so both fetch the same rest.
        fs::copy_file(target, curlFile, fs::copy_options::overwrite_existing, ec);
        cutAt = -1;
        // Clears the cut and renews the stop so the continued download runs to the end.
        launcher.run.RenewStop();

        double launcherSeconds = -1, curlSeconds = -1;
        // Round 0 runs the launcher then curl, round 1 curl then the launcher, and so on.
        for (int which : {round % 2, 1 - round % 2}) {
            if (which == 0) {
                auto start = Clock::now();
                const auto result = varkoth::DownloadFile(url, target, options(), observer);
                launcherSeconds =
                    result == varkoth::DownloadResult::kComplete ? Seconds(start) : -1;
                // Read right after the launcher's download, so the last log line belongs to it
                // even when curl ran first; with 40 % fetched again on a 1024 MiB package this is
                // 0.40.
                again.push_back(lastBytesSent() / static_cast<double>(size));
            } else {
                curlSeconds = Run({"curl", "-s", "-f", "-C", "-", "-o", curlFile, url});
            }
        }
        // A round counts only if both timed runs succeeded and both files reached the package's
        // full size.
        if (launcherSeconds < 0 || curlSeconds < 0 || fs::file_size(target, ec) != size ||
            fs::file_size(curlFile, ec) != size) {
            std::fprintf(stderr, "round %d: a download failed\n", round);
            return 1;
        }
        launcherTimes.push_back(launcherSeconds);
        curlTimes.push_back(curlSeconds);
        // The ratio is taken per round, so its median pairs each launcher time with the curl time
        // of the same round.
        ratios.push_back(launcherSeconds / curlSeconds);
        std::printf(
            "round %d: cut at %llu bytes (%.1f %%), continued in %.2f s, curl -C - %.2f s\n", round,
            static_cast<unsigned long long>(kept),
            100.0 * static_cast<double>(kept) / static_cast<double>(size), launcherSeconds,
            curlSeconds);

        auto start = Clock::now();
        // The confined read is timed on its own, and 7zz l follows; the result code is checked
        // only after both timings are recorded.
        const varkoth::PackageMeasure declared = varkoth::MeasurePackage(package, {});
        headerTimes.push_back(Seconds(start));
        listTimes.push_back(Run({"7zz", "l", package}));
        if (declared.code != varkoth::kExtractOk) {
            std::fprintf(stderr, "the header could not be read\n");
            return 1;
        }
    }
    // Only the last round's continued file is compared with the package.
    if (varkoth::FileMd5(target) != varkoth::FileMd5(package)) {
        std::fprintf(stderr, "the continued file differs from the package\n");
        return 1;
    }
    fs::remove(target, ec);
    fs::remove(curlFile, ec);
    // Forgetting the kept part means no later run continues from this one.
    varkoth::ForgetKeptPart(target);

    std::printf("bytes fetched again / package size (median): %.3f (goal: at most 0.41)\n",
                Median(again));
    std::printf(
        "continued download: %.2f s, curl -C - of the same rest: %.2f s, time ratio "
        "launcher/curl (median of pairs): %.2f\n",
        Median(launcherTimes), Median(curlTimes), Median(ratios));
    std::printf("unpacked size from the header: %.1f ms (7zz l: %.1f ms)\n",
                1000 * Median(headerTimes), 1000 * Median(listTimes));
    return 0;
}
