// Repair benchmark: a game folder of incompressible files with one 1 MiB
// file among them, packed by 7zz in solid blocks of 32 MiB (the packaging
// tool's default), served by nginx on loopback at 100 MiB/s. Installed once;
// then each round, in alternating order, the 1 MiB file is cut short and
// RepairInstallation brings it back (probe, header and tail, its folder's
// packed stream, the one entry unpacked, checked and copied into GAME/ and
// the base folder), and the package is fetched whole by DownloadFile and
// unpacked into two folders, as the full road does. Prints medians: the
// bytes each fetches and the time each takes, and their ratios (goals: at
// most 10 % of the bytes, at most 0.2x the time).
//
// repair_road_bench [package MiB, default 1024] [work folder] [rounds, default 3]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/timing.h"
#include "archive/extract_package.h"
#include "core/launcher.h"
#include "net/download.h"
#include "net/kept_part.h"
#include "net/test_bytes.h"
#include "platform/digest.h"
#include "support/fake_platform.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"
#include "update/install/file_list.h"
#include "update/install/install_layout.h"
#include "update/install/installation_check.h"
#include "update/repair/repair.h"

namespace {

namespace fs = std::filesystem;
using varkoth::bench::Median;
using varkoth::bench::Run;
using varkoth::bench::Seconds;

}  // namespace

int main(int argc, char** argv) {
    using namespace varkoth;
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const fs::path work =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "repair-road-bench";
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (mib < 8 || rounds <= 0) {
        std::fprintf(stderr,
                     "usage: repair_road_bench [package MiB >= 8] [work folder] [rounds]\n");
        return 2;
    }
    fs::remove_all(work);
    const std::string game = (work / "game").string() + "/";
    const std::string site = (work / "site").string();
    fs::create_directories(site + "/version/7.0.16");

    // 4 MiB files, the 1 MiB one in the middle of the package.
    std::vector<ListedFile> listed;
    const std::uint64_t count = mib / 4;
    // Among the others in its solid block.
    const std::string brokenName = "ZVRM_Data/data" + std::to_string(count / 2) + ".bin";
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string name = "ZVRM_Data/data" + std::to_string(i) + ".bin";
        std::string content(i == count / 2 ? 1 << 20 : 4 << 20, '\0');
        test::FillPseudoRandom(content.data(), content.size(), static_cast<std::uint32_t>(i + 1));
        test::WriteFile(game + name, content);
        Digest digest(DigestKind::kSha256);
        digest.Update(content);
        listed.push_back({name, content.size(), *Sha256FromHex(digest.HexDigest())});
    }
    test::WriteFile(game + "ZVRM.exe", "MZ game");
    std::sort(listed.begin(), listed.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    const FileList list = *ParseFileList(ComposeFileList("7.0.16", listed));
    const std::string package = site + "/version/7.0.16/ZVRM.7z";
    if (Run({"sh", "-c", "cd \"$1\" && 7zz a -t7z -bd -mx=1 -ms=32m \"$2\" ZVRM.exe ZVRM_Data",
             "sh", game, package}) < 0) {
        std::fprintf(stderr, "7zz failed\n");
        return 1;
    }
    const std::uint64_t size = fs::file_size(package);

    test::NginxServer nginx(site);
    nginx.AddServerLines("    limit_rate 100m;\n");
    std::string error;
    if (!nginx.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    test::FakePlatform fake;
    Settings settings = Settings::From([](const char*) -> const char* { return nullptr; });
    settings.installRoots = {work.string()};
    Launcher launcher(settings, fake.Bundle());
    RunRecord run;
    run.gameVersion = "7.0.16";
    run.installDir = (work / "ZVRM").string() + "/";
    RunNames names;
    names.installDir = run.installDir;
    names.gameVersion = run.gameVersion;
    names.gameCode = "ZVRM";
    names.defaultRunDir = "GAME";
    names.exeName = "ZVRM.exe";
    names.runCounter = 1;
    names.runStamp = "20260101000000";
    run.paths = MakeRunPaths(names);
    run.resourceAddress = nginx.Url("");
    const std::string whole = run.installDir + "whole/";

    // The installation to repair: GAME/ and the base folder.
    ExtractOptions install;
    install.secondOutputPrefix = run.paths.baseFolder;
    if (ExtractPackage(run.paths.runFolder, package, install) != kExtractOk) {
        std::fprintf(stderr, "the package does not unpack\n");
        return 1;
    }
    std::printf("package %.1f MiB (%llu files), nginx on loopback at 100 MiB/s, %d rounds\n",
                static_cast<double>(size) / (1 << 20), static_cast<unsigned long long>(count + 1),
                rounds);

    std::vector<double> repairSeconds, fullSeconds, repairBytes, byteShare, timeShare;
    for (int round = 0; round < rounds; ++round) {
        double repairTime = -1, fullTime = -1;
        for (int which : {round % 2, 1 - round % 2}) {
            if (which == 0) {
                fs::resize_file(run.paths.runFolder + brokenName, 1000);
                const std::vector<BrokenFile> broken = CheckSizes(run.paths.runFolder, list);
                launcher.run.RenewStop();
                ::sync();  // the other's writes are not this one's to flush
                const std::size_t logged = nginx.AccessLog().size();
                Road road{launcher, run};
                const auto start = bench::Clock::now();
                const RepairOutcome outcome = RepairInstallation(road, list, broken);
                repairTime = Seconds(start);
                // Every byte nginx sent for it: probe, header, tail, folders.
                const std::vector<std::string> log = nginx.AccessLog();
                double sent = 0;
                for (std::size_t i = logged; i < log.size(); ++i)
                    sent += std::stod(log[i].substr(log[i].rfind(' ') + 1));
                repairBytes.push_back(sent);
                if (outcome != RepairOutcome::kRepaired || broken.size() != 1 ||
                    !CheckSizes(run.paths.runFolder, list).empty()) {
                    std::fprintf(stderr, "round %d: the repair failed\n", round);
                    return 1;
                }
            } else {
                fs::remove_all(whole);
                fs::create_directories(whole);
                ForgetKeptPart(whole + "ZVRM.7z");
                launcher.run.RenewStop();
                ::sync();
                const auto start = bench::Clock::now();
                const DownloadResult result =
                    DownloadFile(nginx.Url("/version/7.0.16/ZVRM.7z?t=1"), whole + "ZVRM.7z",
                                 LauncherDownloadOptions(launcher), {});
                ExtractOptions both;
                both.secondOutputPrefix = whole + "base/";
                const int code = ExtractPackage(whole + "GAME/", whole + "ZVRM.7z", both);
                fullTime = Seconds(start);
                if (result != DownloadResult::kComplete || code != kExtractOk) {
                    std::fprintf(stderr, "round %d: the full install failed\n", round);
                    return 1;
                }
            }
        }
        repairSeconds.push_back(repairTime);
        fullSeconds.push_back(fullTime);
        byteShare.push_back(repairBytes.back() / static_cast<double>(size));
        timeShare.push_back(repairTime / fullTime);
        std::printf("round %d: repair %.2f s, %.1f MiB; full %.2f s, %.1f MiB\n", round, repairTime,
                    repairBytes.back() / (1 << 20), fullTime,
                    static_cast<double>(size) / (1 << 20));
    }
    std::printf("repair: %.2f s, %.1f MiB fetched; full download and install: %.2f s, %.1f MiB\n",
                Median(repairSeconds), Median(repairBytes) / (1 << 20), Median(fullSeconds),
                static_cast<double>(size) / (1 << 20));
    std::printf(
        "bytes repair/full (median): %.3f (goal <= 0.10); time repair/full (median of "
        "pairs): %.3f (goal <= 0.2)\n",
        Median(byteShare), Median(timeShare));
    fs::remove_all(work);
    return 0;
}
