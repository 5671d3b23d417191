// The whole patch road with the delta package against the same road with the
// 7z patch package: an update run from the start step to the game's start
// over a whole base folder, on the bundle pair (bundle_pair.h) with the game
// files the launcher tests, the packages made by varkoth-mkpackage (--delta,
// signed), served by nginx on loopback at a player's line (--rate MiB/s a
// transfer, 100 by default). Both roads check the signed list: the 7z road's
// address serves it re-signed without the delta, as the tool writes it
// without --delta.
//
// Each road runs in a forked process (the desktop interfaces replaced by the
// test doubles, the game's start recorded instead of made) on a fresh
// installation of the base version (base folder, GAME/ and record), the
// disks synced before; rounds interleave the two roads, who goes first
// alternating; medians and their ratio are printed, with the unpacker's
// peak resident size. The first round checks both roads left the same game
// run folder.
//
// delta_road_bench [--rounds 5] [--rate 100] [--work DIR]
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_launcher.h"
#include "../common/forked.h"
#include "../common/tree_files.h"
#include "backends/linux/linux_processes.h"
#include "bundle_pair.h"
#include "platform/base64.h"
#include "signing_key.h"
#include "support/nginx_server.h"
#include "update/run/update_run.h"
#include "update/sources/signed_list.h"

namespace {

namespace fs = std::filesystem;
using varkoth::bench::TreeFiles;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Road {
    bool ok = false;
    double seconds = 0;
    long unpackerKiB = 0;  // the largest child's peak resident size: the unpacker's
};

// The launcher's update run into root/ZVRM/ (its base folder in place), in a
// forked process; the seconds from the start step to the game's start.
Road LauncherRoad(const std::string& root, const std::string& address,
                  const std::string& publicKey) {
    const std::string text = varkoth::bench::InForkedProcess([&] {
        Road road;
        try {
            varkoth::bench::BenchLauncher bench(root, address, publicKey);
            varkoth::Launcher& launcher = bench.launcher;
            const auto start = Clock::now();
            varkoth::StartUpdateRun(launcher);
            launcher.run.JoinAll();
            road.ok = bench.processes.Started() && bench.fake.dialogs.shown.empty() &&
                      fs::exists(root + "/ZVRM/microversion.txt");
            road.seconds = Seconds(bench.processes.started - start).count();
            rusage children{};
            if (::getrusage(RUSAGE_CHILDREN, &children) == 0)
                road.unpackerKiB = children.ru_maxrss;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "road: %s\n", e.what());
        }
        return std::to_string(road.ok) + " " + std::to_string(road.seconds) + " " +
               std::to_string(road.unpackerKiB);
    });
    Road road;
    std::istringstream(text) >> road.ok >> road.seconds >> road.unpackerKiB;
    return road;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The game's files the launcher tests, beside the bundle.
void LayOutGame(const fs::path& folder, const std::string& version) {
    WriteText(folder / "ZVRM.exe", "MZ game " + version);
    WriteText(folder / "ZVRM_Data/globalgamemanagers", "ggm " + version);
    WriteText(folder / "ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll", "firstpass 7.0.1");
    WriteText(folder / "ZVRM_Data/Managed/Assembly-CSharp.dll", "csharp " + version);
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    unsigned rateMiB = 100;
    fs::path work = "build/bench-delta-road";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds")
            rounds = std::stoi(argv[i + 1]);
        else if (option == "--rate")
            rateMiB = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (option == "--work")
            work = argv[i + 1];
        else {
            std::fprintf(stderr, "delta_road_bench [--rounds 5] [--rate 100] [--work DIR]\n");
            return 2;
        }
    }
    work = fs::absolute(work);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();

    // The version pair and its packages, made once.
    const fs::path base = work / "pair/7.0.1", next = work / "pair/7.0.16";
    const fs::path site = work / "site", keys = work / "keys";
    const fs::path made = site / "version/7.0.16";
    if (!fs::exists(made / "sha256.txt.sig")) {
        fs::remove_all(work);
        varkoth::bench::MakeBundle(base, next);
        LayOutGame(base, "7.0.1");
        LayOutGame(next, "7.0.16");
        const auto pair = varkoth::mkpackage::NewKeyPair();
        std::string error;
        if (!pair || !varkoth::mkpackage::WriteKeyFiles(keys, *pair, &error)) {
            std::fprintf(stderr, "no signing key: %s\n", error.c_str());
            return 1;
        }
        const auto making = Clock::now();
        if (varkoth::LinuxProcesses().SpawnAndWait(
                {(bin / "varkoth-mkpackage").string(), "--game", next.string(), "--previous",
                 base.string(), "--version", "7.0.16", "--out", site.string(), "--delta",
                 "--signing-key", (keys / "signing.key").string()},
                "") != 0) {
            std::fprintf(stderr, "varkoth-mkpackage failed\n");
            return 1;
        }
        std::printf("packages made in %.0f s\n", Seconds(Clock::now() - making).count());
    }
    const std::string publicKey = ReadText(keys / "signing.pub");
    const std::string trimmedKey = publicKey.substr(0, publicKey.find('\n'));
    std::string error;
    const auto signingSeed = varkoth::mkpackage::ReadSigningKey(keys / "signing.key", &error);
    if (!signingSeed) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // The delta road's address serves what the tool made; the 7z road's the
    // same with the list re-signed without the delta.
    const fs::path www = work / "www";
    fs::remove_all(www);
    fs::create_directories(www / "patch/version");
    fs::create_directories(www / "delta");
    fs::create_symlink(site / "version", www / "delta/version");
    fs::create_directories(www / "patch/version/7.0.16");
    for (const char* name : {"ZVRM_s.7z", "ZVRM.7z", "ZVRM_64.7z", "md5.txt"})
        fs::create_symlink(made / name, www / "patch/version/7.0.16" / name);
    std::optional<varkoth::PackageList> list =
        varkoth::ParsePackageList(ReadText(made / "sha256.txt"));
    if (!list) {
        std::fprintf(stderr, "the tool's list does not read\n");
        return 1;
    }
    list->sha256.erase("ZVRM_d.vkd");
    const std::string text = varkoth::ComposePackageList("7.0.16", list->sha256);
    WriteText(www / "patch/version/7.0.16/sha256.txt", text);
    WriteText(
        www / "patch/version/7.0.16/sha256.txt.sig",
        varkoth::EncodeBase64(varkoth::mkpackage::Sign(*signingSeed, text).value_or("")) + "\n");
    std::printf("patch package %.1f MiB, delta package %.2f MiB\n",
                static_cast<double>(fs::file_size(made / "ZVRM_s.7z")) / (1 << 20),
                static_cast<double>(fs::file_size(made / "ZVRM_d.vkd")) / (1 << 20));

    varkoth::test::NginxServer nginx(www.string());
    nginx.AddServerLines("    location /vvapi/ { return 200 \"ok\"; }\n    limit_rate " +
                         std::to_string(rateMiB * 1024) + "k;\n");
    if (!nginx.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("nginx on %s, %u MiB/s a transfer, %d rounds, %u cores\n", nginx.Host().c_str(),
                rateMiB, rounds, std::thread::hardware_concurrency());

    const char* const kNames[] = {"patch", "delta"};
    std::vector<double> seconds[2];
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int who = (turn + round) % 2;
            const fs::path root = work / "roads" / kNames[who];
            fs::remove_all(root);
            fs::create_directories(root / "ZVRM");
            // A player at the base version: its base folder, GAME/ and record.
            fs::copy(base, root / "ZVRM/7.0.1", fs::copy_options::recursive);
            fs::copy(base, root / "ZVRM/GAME", fs::copy_options::recursive);
            WriteText(root / "ZVRM/microversion.txt", "7.0.1");
            ::syscall(SYS_sync);
            const Road road = LauncherRoad(
                root.string(), "http://" + nginx.Host() + "/" + kNames[who], trimmedKey);
            if (!road.ok) {
                std::fprintf(stderr, "the %s road failed (round %d)\n", kNames[who], round + 1);
                return 1;
            }
            seconds[who].push_back(road.seconds);
            std::printf("  round %d %-5s %6.2f s, unpacker peak %ld MiB\n", round + 1, kNames[who],
                        road.seconds, road.unpackerKiB >> 10);
            std::fflush(stdout);
        }
        if (round == 0 && TreeFiles(work / "roads/patch/ZVRM/GAME") !=
                              TreeFiles(work / "roads/delta/ZVRM/GAME")) {
            std::fprintf(stderr, "the two roads left different game run folders\n");
            return 1;
        }
    }
    fs::remove_all(work / "roads");
    const double patch = Median(seconds[0]), delta = Median(seconds[1]);
    std::printf("\nmedians of %d rounds: patch road %.2f s, delta road %.2f s, delta/patch %.2fx\n",
                rounds, patch, delta, delta / patch);
    return 0;
}
