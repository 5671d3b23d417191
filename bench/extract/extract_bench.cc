// Package benchmark: the launcher's file work against the reference tools,
// side by side on the same files.
//
//   - ExtractPackage against `7zz x` on a solid LZMA2 package of mixed text
//     and random data: time ratio and each one's peak memory (ours split into
//     the launcher's side and the confined unpacker it starts);
//   - FileMd5 against `md5sum` on the package;
//   - CopyFolder against `cp -a` on the unpacked tree.
//
// Each contender runs in a fresh process of its own (peak memory is that
// process's maximum resident size), best of a few runs. Ratios are speed ratios: above
// 1 the launcher is faster.
//
// extract_bench [package size in MiB, default 512] [work folder, default
//               /tmp/varkoth-bench-extract] [7zz level, default 3: packing at
//               higher levels takes many minutes on two cores; unpacking
//               speed barely depends on the level]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/extract_package.h"
#include "platform/file_digest.h"
#include "update/install/install_tree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Waits for the child and takes its time and peak memory.
Measure WaitFor(pid_t pid, Clock::time_point start) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Runs a command (argument vector, no shell) with its output discarded.
Measure RunTool(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = Clock::now();
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    return WaitFor(pid, start);
}

// Runs this program again in one of its work modes, so that the peak memory
// measured is that of the work alone.
Measure RunSelf(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/proc/self/exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv);
}

// The peak resident size of this process and of its largest child, KiB.
std::pair<long, long> Peaks() {
    rusage self{};
    rusage children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return {self.ru_maxrss, children.ru_maxrss};
}

// The work modes: --extract OUT PACKAGE PEAKS-FILE, --md5 FILE, --copy SOURCE
// DESTINATION, --idle.
int Work(const std::string& mode, char** args) {
    if (mode == "--extract") {
        const int code = varkoth::ExtractPackage(args[0], args[1], nullptr);
        const auto [self, unpacker] = Peaks();
        std::ofstream(args[2]) << self << " " << unpacker << "\n";
        return code;
    }
    if (mode == "--md5")
        return varkoth::FileMd5(args[0]).size() == 32 ? 0 : 1;
    if (mode == "--copy") {
        varkoth::CopyFolder(args[0], args[1]);
        return 0;
    }
    return mode == "--idle" ? 0 : 2;
}

struct Race {
    Measure ours;
    Measure reference;
};

// Runs the reference and ours in turn, runs times each, so that a busy moment
// of the machine hits both alike; keeps each one's best time and highest
// peak. prepare runs before every run, outside the timing.
Race RunRace(int runs, const std::function<void()>& prepare,
             const std::function<Measure()>& reference, const std::function<Measure()>& ours) {
    Race race;
    auto keep = [](Measure& best, const Measure& m, bool first) {
        if (m.status != 0) {
            std::fprintf(stderr, "a run failed with status %d\n", m.status);
            std::exit(1);
        }
        if (first || m.seconds < best.seconds)
            best.seconds = m.seconds;
        best.peakKiB = std::max(best.peakKiB, m.peakKiB);
    };
    for (int i = 0; i < runs; ++i) {
        prepare();
        keep(race.reference, reference(), i == 0);
        prepare();
        keep(race.ours, ours(), i == 0);
    }
    return race;
}

// Half text, half random bytes, in files of 64 KiB to 24 MiB below a few folders.
void MakeTree(const std::string& root, std::uint64_t bytes) {
    std::mt19937_64 random(42);
    std::vector<std::string> words = {"player", "server", "level", "quest",  "item",
                                      "sword",  "shield", "mana",  "health", "dragon"};
    std::uint64_t made = 0;
    for (int n = 0; made < bytes; ++n) {
        const std::string folder =
            root + "/Data" + std::to_string(n % 7) + "/Sub" + std::to_string(n % 3) + "/";
        fs::create_directories(folder);
        const std::uint64_t size =
            std::min<std::uint64_t>(bytes - made, (64u << 10) + random() % (24u << 20));
        std::ofstream out(folder + "file" + std::to_string(n) + (n % 2 ? ".txt" : ".bin"),
                          std::ios::binary);
        std::string block;
        block.reserve(size);
        if (n % 2) {
            while (block.size() < size) {
                block += words[random() % words.size()] + " " + std::to_string(random() % 1000);
                block += (random() % 8 == 0) ? "\n" : " ";
            }
            block.resize(size);
        } else {
            for (std::uint64_t i = 0; i < size; i += 8) {
                const std::uint64_t value = random();
                block.append(reinterpret_cast<const char*>(&value),
                             std::min<std::uint64_t>(8, size - i));
            }
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        made += size;
    }
}

double MiB(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]).rfind("--", 0) == 0)
        return Work(argv[1], argv + 2);
    const std::uint64_t sizeMiB = argc > 1 ? std::stoull(argv[1]) : 512;
    const std::string work = argc > 2 ? argv[2] : "/tmp/varkoth-bench-extract";
    const std::string level = argc > 3 ? argv[3] : "3";
    const std::string tree = work + "/tree";
    const std::string package = work + "/package.7z";

    fs::create_directories(work);
    if (!fs::exists(package)) {
        std::printf("making a %llu MiB tree and packing it (LZMA2, solid, level %s)...\n",
                    static_cast<unsigned long long>(sizeMiB), level.c_str());
        fs::remove_all(tree);
        MakeTree(tree, sizeMiB << 20);
        Measure pack = RunTool(
            {"7zz", "a", "-bd", "-m0=LZMA2", "-ms=on", "-mx=" + level, package, tree + "/."});
        if (pack.status != 0)
            return 1;
        std::printf("packed in %.1f s\n", pack.seconds);
        fs::remove_all(tree);
    }
    std::printf("package: %s, %.1f MiB\n", package.c_str(),
                static_cast<double>(fs::file_size(package)) / (1 << 20));

    const std::string ours = work + "/out-launcher/";
    const std::string theirs = work + "/out-7zz";
    auto clean = [&] {
        fs::remove_all(ours);
        fs::remove_all(theirs);
    };
    const Race extraction = RunRace(
        3, clean,
        [&] {
            return RunTool({"7zz", "x", "-y", "-bd", "-o" + theirs, package});
        },
        [&] {
            return RunSelf({"--extract", ours, package, work + "/peaks.txt"});
        });
    const Measure& sevenZip = extraction.reference;
    const Measure& extract = extraction.ours;
    const Measure idle = RunSelf({"--idle"});
    long launcherKiB = 0;
    long unpackerKiB = 0;
    std::ifstream(work + "/peaks.txt") >> launcherKiB >> unpackerKiB;
    std::printf("\nextraction    launcher %.2f s, peak %.1f MiB | 7zz x %.2f s, peak %.1f MiB\n",
                extract.seconds, MiB(extract.peakKiB), sevenZip.seconds, MiB(sevenZip.peakKiB));
    std::printf(
        "              speed ratio %.2f (goal >= 0.90), peak %s 64 MiB: the launcher's side "
        "%.1f MiB (%.1f MiB of it this program at rest), the unpacker %.1f MiB\n",
        sevenZip.seconds / extract.seconds, MiB(extract.peakKiB) < 64 ? "under" : "OVER",
        MiB(launcherKiB), MiB(idle.peakKiB), MiB(unpackerKiB));

    auto nothing = [] {};
    const Race md5 = RunRace(
        3, nothing,
        [&] {
            return RunTool({"md5sum", package});
        },
        [&] {
            return RunSelf({"--md5", package});
        });
    const Measure& md5sum = md5.reference;
    const Measure& fileMd5 = md5.ours;
    std::printf("md5           FileMd5 %.2f s | md5sum %.2f s | speed ratio %.2f (goal >= 0.95)\n",
                fileMd5.seconds, md5sum.seconds, md5sum.seconds / fileMd5.seconds);

    const std::string copyOurs = work + "/copy-launcher";
    const std::string copyTheirs = work + "/copy-cp";
    auto cleanCopies = [&] {
        fs::remove_all(copyOurs);
        fs::remove_all(copyTheirs);
        ::sync();
    };
    const Race copies = RunRace(
        3, cleanCopies,
        [&] {
            return RunTool({"cp", "-a", ours, copyTheirs});
        },
        [&] {
            return RunSelf({"--copy", ours, copyOurs});
        });
    const Measure& cp = copies.reference;
    const Measure& copy = copies.ours;
    std::printf(
        "copy          CopyFolder %.2f s | cp -a %.2f s | speed ratio %.2f (goal >= 0.95)\n",
        copy.seconds, cp.seconds, cp.seconds / copy.seconds);

    cleanCopies();
    clean();
    std::printf("\n(the package stays in %s for the next run; remove the folder when done)\n",
                work.c_str());
    return 0;
}
