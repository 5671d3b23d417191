// The whole road: an update run from the start step to the game's start, on
// packages like the ones operators ship, served by nginx on loopback, against
// the same work done by the command-line tools one after the other:
//
//   curl -o package && 7zz x (into the version folder) && rm package &&
//   cp -a version/. base && cp -a version/. GAME && rm -rf version
//
// Packages (see bench_package.h): mixed text-like and random content, many
// small files and large ones, LZMA2 at each level asked for, nominal sizes
// 200 MiB and 1 GiB by default, the MD5 manifest on (use64 "2", the package
// digest listed). They are made once and cached (build/bench-road/cache).
//
// Rounds are interleaved (every package in each round, who goes first
// alternating) and the disks are synced before each road; the medians of the
// rounds are printed for the whole road and for every phase, with the ratio of
// the medians, the memory the road adds to the launcher (its peak resident
// size over its size before the run) and the confined unpacker's peak.
// Each launcher road runs in a forked process of its own, with the platform's
// desktop interfaces replaced by the test doubles (no window), and the game
// start recorded instead of made.
//
// --rounds 0 only makes the packages.
//
// --rate MIB caps each transfer at MIB MiB/s, as a player's line would.
//
// road_bench [--sizes 200,1024] [--levels 1,5] [--rounds 3] [--cache DIR] [--work DIR]
//            [--rate MIB]

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_launcher.h"
#include "../common/forked.h"
#include "../common/process_status.h"
#include "../common/tree_files.h"
#include "backends/linux/linux_processes.h"
#include "bench_package.h"
#include "core/launcher.h"
#include "support/fake_platform.h"
#include "support/nginx_server.h"
#include "update/run/update_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using varkoth::bench::BenchPackage;

// One road's result: seconds to each milestone, the whole, the memory added.
struct Road {
    bool ok = false;
    double seconds = 0;
    std::vector<std::pair<std::string, double>> marks;  // milestone, seconds since start
    long addedKiB = 0;      // the road's own process, over its size before the run
    long unpackerKiB = 0;   // the largest child it started (the confined unpacker)
    double cpuSeconds = 0;  // user and system time of every process of the road
};

// User and system seconds of the children reaped so far.
double ChildrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The journal lines that end the launcher's phases, in the order they come.
const std::vector<std::pair<std::string, std::string>> kLauncherPhases = {
    {"Download complete", "download"}, {"7z New", "md5"},          {"7z DO ", "extract"},
    {"Write BaseV ", "base copy"},     {"Copy Base", "game copy"}, {"Delete Old ", "record+delete"},
};

using varkoth::bench::StatusKiB;
using varkoth::bench::TreeFiles;

// The launcher's update run into root/ZVRM/, in this (forked) process. The
// journal trail is watched from this thread for the phases.
Road LauncherRoadHere(const std::string& root, const std::string& address,
                      const std::string& host) {
    Road road;
    Clock::time_point start, started;
    bool gameStarted = false;
    {
        varkoth::bench::BenchLauncher bench(root, address);
        varkoth::Launcher& launcher = bench.launcher;
        varkoth::bench::TimingProcesses& processes = bench.processes;
        launcher.ctx.reportHost = host;
        launcher.ctx.use64 = "2";
        // The peak from here on is what the road adds.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS:");
        start = Clock::now();
        varkoth::StartUpdateRun(launcher);
        std::size_t next = 0;
        auto note = [&](Clock::time_point at) {
            const std::string trail = launcher.ctx.journalTrail.get();
            while (next < kLauncherPhases.size() &&
                   trail.find("-" + kLauncherPhases[next].first) != std::string::npos)
                road.marks.emplace_back(kLauncherPhases[next++].second,
                                        Seconds(at - start).count());
        };
        while (!processes.Started()) {
            note(Clock::now());
            if (bench.fake.dialogs.shown.size() > 0)
                break;  // the run asks the load-error question: it failed
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        note(processes.Started() ? processes.started : Clock::now());
        launcher.run.JoinAll();
        road.addedKiB = StatusKiB("VmHWM:") - before;
        gameStarted = processes.Started();
        started = processes.started;
    }
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    road.unpackerKiB = children.ru_maxrss;
    road.ok = gameStarted && fs::exists(root + "/ZVRM/GAME/ZVRM.exe") &&
              fs::exists(root + "/ZVRM/microversion.txt");
    road.seconds = Seconds(started - start).count();
    road.marks.emplace_back("game start", road.seconds);
    return road;
}

// Runs road in a forked process, so that its memory is its own and no thread
// or allocation outlives it here.
template <typename Work>
Road Forked(const Work& work) {
    const std::string text = varkoth::bench::InForkedProcess([&] {
        Road road;
        try {
            road = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "road: %s\n", e.what());
        }
        std::ostringstream out;
        out << road.ok << ' ' << road.seconds << ' ' << road.addedKiB << ' ' << road.unpackerKiB
            << ' ' << road.marks.size();
        for (const auto& [name, at] : road.marks)
            out << '\n' << at << ' ' << name;
        return out.str();
    });
    Road road;
    std::istringstream in(text);
    std::size_t count = 0;
    in >> road.ok >> road.seconds >> road.addedKiB >> road.unpackerKiB >> count;
    for (std::size_t i = 0; i < count; ++i) {
        double at = 0;
        std::string name;
        in >> at;
        std::getline(in >> std::ws, name);
        road.marks.emplace_back(name, at);
    }
    return road;
}

Road LauncherRoad(const std::string& root, const std::string& address, const std::string& host) {
    return Forked([&] { return LauncherRoadHere(root, address, host); });
}

// The same work with the command-line tools, into root/ZVRM/.
Road ToolsRoad(const std::string& root, const std::string& url) {
    const std::string install = root + "/ZVRM/";
    const std::string version = install + "7.0.16";
    fs::create_directories(version);
    Road road;
    const auto start = Clock::now();
    auto step = [&](const char* name, const std::vector<std::string>& argv) {
        const bool ok = varkoth::LinuxProcesses().SpawnAndWait(argv, "") == 0;
        road.marks.emplace_back(name, Seconds(Clock::now() - start).count());
        return ok;
    };
    const std::string package = version + "/ZVRM_Game.dat";
    road.ok = step("curl", {"curl", "-s", "-f", "-o", package, url}) &&
              step("7zz x", {"7zz", "x", "-y", "-bd", "-bso0", "-bsp0", "-o" + version, package}) &&
              step("rm package", {"rm", "-f", package}) &&
              step("cp -a base", {"cp", "-a", version + "/.", install + "7.0.1"}) &&
              step("cp -a GAME", {"cp", "-a", version + "/.", install + "GAME"}) &&
              step("rm -rf version", {"rm", "-rf", version}) &&
              fs::exists(install + "GAME/ZVRM.exe");
    road.seconds = Seconds(Clock::now() - start).count();
    return road;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::uint64_t> ParseList(const std::string& text) {
    std::vector<std::uint64_t> values;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        values.push_back(std::stoull(item));
    return values;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Medians of each phase's own length (not its end) over the rounds.
void PrintPhases(const char* who, const std::vector<Road>& roads) {
    if (roads.empty())
        return;
    std::printf("      %-9s", who);
    for (std::size_t i = 0; i < roads[0].marks.size(); ++i) {
        std::vector<double> lengths;
        for (const Road& road : roads)
            if (i < road.marks.size())
                lengths.push_back(road.marks[i].second - (i > 0 ? road.marks[i - 1].second : 0));
        std::printf(" %s %.2f", roads[0].marks[i].first.c_str(), Median(lengths));
        std::printf(i + 1 < roads[0].marks.size() ? " |" : "\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint64_t> sizes = {200, 1024};
    std::vector<std::uint64_t> levels = {1, 5};
    int rounds = 3;
    unsigned rateKiB = 0;
    fs::path cache = "build/bench-road/cache", work = "build/bench-road/work";
    constexpr const char* kUsage =
        "road_bench [--sizes 200,1024] [--levels 1,5] [--rounds 3] [--cache DIR] [--work DIR]\n"
        "           [--rate MIB]\n"
        "Packages are made once and cached; level 5 takes long to make (minutes for\n"
        "200 MiB on two cores, more than an hour for 1024 MiB).\n";
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "%s needs a value\n%s", option.c_str(), kUsage);
            return 2;
        }
        const std::string value = argv[i + 1];
        if (option == "--sizes")
            sizes = ParseList(value);
        else if (option == "--levels")
            levels = ParseList(value);
        else if (option == "--rounds")
            rounds = std::stoi(value);
        else if (option == "--cache")
            cache = value;
        else if (option == "--work")
            work = value;
        else if (option == "--rate")
            rateKiB = static_cast<unsigned>(std::stoul(value)) * 1024;
        else {
            std::fprintf(stderr, "unknown option %s\n%s", option.c_str(), kUsage);
            return 2;
        }
    }
    cache = fs::absolute(cache);
    work = fs::absolute(work);

    std::vector<BenchPackage> packages;
    const fs::path www = work / "www";
    fs::remove_all(work);
    fs::create_directories(www);
    for (std::uint64_t size : sizes)
        for (std::uint64_t level : levels) {
            BenchPackage p;
            p.nominalMiB = size;
            p.level = static_cast<int>(level);
            const auto made = Clock::now();
            if (!varkoth::bench::CachedBenchPackage(cache, p)) {
                std::fprintf(stderr, "cannot make package %s\n", p.Name().c_str());
                return 1;
            }
            std::printf(
                "package %-9s %7.1f MiB packed, %7.1f MiB in %llu files unpacked (%.0f s)\n",
                p.Name().c_str(), static_cast<double>(p.packedBytes) / (1 << 20),
                static_cast<double>(p.unpackedBytes) / (1 << 20),
                static_cast<unsigned long long>(p.files), Seconds(Clock::now() - made).count());
            fs::create_symlink(p.folder, www / p.Name());
            packages.push_back(p);
        }

    if (rounds <= 0)
        return 0;  // only the packages were asked for
    varkoth::test::NginxServer nginx(www.string());
    // The reports answer "ok"; a rate cap makes each transfer a player's line.
    nginx.AddServerLines("    location /vvapi/ { return 200 \"ok\"; }\n    limit_rate " +
                         std::to_string(rateKiB) + "k;\n");
    if (std::string error; !nginx.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string host = nginx.Host();
    std::printf(
        "nginx on %s (%s); %d rounds; load average before: %s; %u cores\n", host.c_str(),
        rateKiB ? (std::to_string(rateKiB / 1024) + " MiB/s a transfer").c_str() : "no rate cap",
        rounds, LoadAverage().c_str(), std::thread::hardware_concurrency());

    // Contenders: 0 the launcher, 1 the tools.
    const char* const kNames[] = {"launcher", "tools"};
    constexpr int contenders = 2;
    std::map<std::string, std::vector<Road>> roads[contenders];
    std::vector<std::string> loads;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < packages.size(); ++k) {
            const BenchPackage& p = packages[k];
            const std::string address = "http://" + host + "/" + p.Name();
            const std::string url = address + "/version/7.0.16/ZVRM.7z?t=1";
            for (int turn = 0; turn < contenders; ++turn) {
                // Who goes first moves on with every package and round.
                const int who = (turn + round + static_cast<int>(k)) % contenders;
                const fs::path root = work / kNames[who];
                fs::remove_all(root);
                // Straight to the kernel: under eatmydata (sync_cost.sh) the C
                // library's sync does nothing, and each road must still start
                // on a clean disk.
                ::syscall(SYS_sync);
                const double cpuBefore = ChildrenCpuSeconds();
                Road road = who == 0 ? LauncherRoad(root.string(), address, host)
                                     : ToolsRoad(root.string(), url);
                if (!road.ok) {
                    std::fprintf(stderr, "%s road of %s failed (round %d)\n", kNames[who],
                                 p.Name().c_str(), round + 1);
                    return 1;
                }
                road.cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
                roads[who][p.Name()].push_back(road);
                std::printf("  round %d %-9s %-9s %6.2f s (cpu %.2f s)\n", round + 1,
                            p.Name().c_str(), kNames[who], road.seconds, road.cpuSeconds);
                std::fflush(stdout);
            }
            if (round == 0) {
                // The launcher's road must leave what the tools leave.
                for (const char* folder : {"GAME", "7.0.1"})
                    if (TreeFiles(work / "launcher/ZVRM" / folder) !=
                        TreeFiles(work / "tools/ZVRM" / folder)) {
                        std::fprintf(stderr, "%s: the launcher's %s differs from the tools'\n",
                                     p.Name().c_str(), folder);
                        return 1;
                    }
            }
            for (int who = 0; who < contenders; ++who)
                fs::remove_all(work / kNames[who]);
        }
        loads.push_back(LoadAverage());
    }

    std::printf("\nmedians of %d rounds (load average after each round: ", rounds);
    for (std::size_t i = 0; i < loads.size(); ++i)
        std::printf("%s%s", loads[i].c_str(), i + 1 < loads.size() ? "; " : ")\n");
    for (const BenchPackage& p : packages) {
        const auto& theirs = roads[1][p.Name()];
        std::vector<double> reference, referenceCpu;
        for (const Road& road : theirs) {
            reference.push_back(road.seconds);
            referenceCpu.push_back(road.cpuSeconds);
        }
        std::printf("  %s: tools %.2f s (cpu %.2f s)\n", p.Name().c_str(), Median(reference),
                    Median(referenceCpu));
        const auto& ours = roads[0][p.Name()];
        std::vector<double> seconds, ratios, memory, cpu, unpacker;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            seconds.push_back(ours[i].seconds);
            cpu.push_back(ours[i].cpuSeconds);
            ratios.push_back(ours[i].seconds / theirs[i].seconds);
            memory.push_back(static_cast<double>(ours[i].addedKiB) / 1024);
            unpacker.push_back(static_cast<double>(ours[i].unpackerKiB) / 1024);
        }
        std::printf(
            "    %-9s %6.2f s, ratio %.2f (rounds %.2f to %.2f; goal <= 0.80), cpu %.2f s, "
            "memory added %.1f MiB (goal <= 32), unpacker's peak %.1f MiB\n",
            kNames[0], Median(seconds), Median(seconds) / Median(reference),
            *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end()), Median(cpu), Median(memory),
            Median(unpacker));
        std::printf("    phases (median seconds each):\n");
        for (int who = 0; who < contenders; ++who)
            PrintPhases(kNames[who], roads[who][p.Name()]);
    }
    fs::remove_all(work);
    return 0;
}
