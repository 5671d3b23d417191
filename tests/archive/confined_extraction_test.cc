// The unpacker's box: hostile packages end within their limits, the launcher's
// memory stays flat, Landlock refuses escapes, and an unpacker that does not
// end is ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/extract_package.h"
#include "archive/hostile_packages.h"
#include "archive/landlock_ruleset.h"
#include "archive/package_measure.h"
#include "archive/unpack_report.h"
#include "archive/unpacker_process.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::HostileEntry;
using test::ReadFile;
using test::TempDir;
using test::TreeSnapshot;
using test::WriteFile;

struct Extracted {
    int code = -1;
    std::string output;
};
Extracted Extract(const std::string& prefix, const std::string& archive, ExtractOptions options) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&buffer, &size);
    options.diagnostics = stream;
    Extracted run;
    run.code = ExtractPackage(prefix, archive, options);
    std::fclose(stream);
    run.output.assign(buffer, size);
    std::free(buffer);
    return run;
}

// A line of /proc/self/status in KiB.
long StatusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

struct HostileCase {
    std::string name;
    std::string package;
    std::uint64_t outputBytes;
    int code;
};

// Runs in a process of its own (so that its peak memory and its children's
// are this package's alone) what the road does with a package: its header
// measured, then, when that went well, the package unpacked within the
// measure and the space granted. Exits with the code the road meets first,
// or 100 when the launcher's side grew by more than 32 MiB or an unpacker's
// peak passed its address space.
void MeasureAndExtract(const std::string& out, const std::string& package,
                       std::uint64_t outputBytes) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = StatusKiB("VmHWM");
    const PackageMeasure measure = MeasurePackage(package, {});
    int code = measure.code;
    if (code == kExtractOk) {
        ExtractOptions options;
        options.outputBytes = std::min(outputBytes, measure.unpackedBytes);
        code = ExtractPackage(out, package, options);
    }
    const long launcherGrowth = StatusKiB("VmHWM") - before;
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const bool bounded = children.ru_maxrss <= static_cast<long>(kDefaultUnpackMemory / 1024);
    if (launcherGrowth > 32 * 1024 || !bounded) {
        std::fprintf(stderr, "launcher grew by %ld KiB, unpacker peak %ld KiB\n", launcherGrowth,
                     children.ru_maxrss);
        std::_Exit(100);
    }
    std::_Exit(code);
}

TEST(ConfinedExtraction, HostilePackagesEndWithinTheirLimits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const HostileCase cases[] = {
        // 112 KB: a 512 MiB link text, which the reader takes into memory
        // whole with the link's header; 458 KB: a 2 GiB one.
        {"link", test::RunPackage({{"link", 512ULL << 20, true}}), UINT64_MAX, 7},
        {"longer link", test::RunPackage({{"link", 2ULL << 30, true}}), UINT64_MAX, 7},
        // 511 bytes and 2 KB: headers declaring 2 * 10^7 and 10^8 entries,
        // which the reader allocates.
        {"entries", test::ManyEntriesPackage(20'000'000), UINT64_MAX, 7},
        {"more entries", test::ManyEntriesPackage(100'000'000), UINT64_MAX, 7},
        // 2 MB: a 10 GiB file where the road grants 1 GiB.
        {"zeros", test::RunPackage({{"small.txt", 10}, {"zeros", 10ULL << 30}}), 1ULL << 30, 4},
    };
    for (const HostileCase& c : cases) {
        const std::string package = dir / (c.name + ".7z");
        WriteFile(package, c.package);
        const std::string out = dir / ("out-" + c.name);
        EXPECT_EXIT(MeasureAndExtract(out, package, c.outputBytes),
                    ::testing::ExitedWithCode(c.code), "")
            << c.name;
        // Nothing of the entry that did not fit, nor of a link body.
        for (const auto& [path, content] : TreeSnapshot(out))
            EXPECT_LE(content.size(), 10u) << c.name << " left " << path;
    }
}

TEST(ConfinedExtraction, NamesOutsideAsciiArriveIntact) {
    TempDir dir;
    WriteFile(dir / "src/资源/文件 1.txt", "内容");
    const std::string command = "cd '" + (dir / "src") + "' && LC_ALL=C.UTF-8 7zz a -bd -bso0 '" +
                                (dir / "p.7z") + "' . >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Extracted run = Extract(dir / "out", dir / "p.7z", {});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(ReadFile(dir / "out/资源/文件 1.txt"), "内容");
}

TEST(ConfinedExtraction, LandlockRefusesWhatTheUnpackerMayNotDo) {
    if (LandlockAbi() == 0)
        GTEST_SKIP() << "this kernel offers no Landlock";
    TempDir dir;
    TempDir elsewhere;
    const std::string package = dir / "p.7z";
    WriteFile(package, test::RunPackage({{"a.txt", 3}}));
    WriteFile(dir / "secret.txt", "secret");
    struct Probe {
        std::vector<std::string> arguments;
        int code;
    };
    const Probe probes[] = {
        {{"--probe-write", dir / "escaped.txt"}, 3},        // beside the output folder
        {{"--probe-write", elsewhere / "escaped.txt"}, 3},  // anywhere else
        {{"--probe-read", dir / "secret.txt"}, 1},          // a file that is not the package
        {{"--probe-write", dir / "out/inside.txt"}, 0},     // the output folder is the place
    };
    for (const Probe& probe : probes) {
        ExtractOptions options;
        options.unpackerArguments = probe.arguments;
        Extracted run = Extract(dir / "out", package, options);
        EXPECT_EQ(run.code, probe.code) << probe.arguments[1] << run.output;
        if (probe.code != 0) {
            EXPECT_NE(run.output.find("Permission denied"), std::string::npos) << run.output;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists(elsewhere / "escaped.txt"));
    EXPECT_TRUE(fs::exists(dir / "out/inside.txt"));
}

// A launcher run as root starts the unpacker with every capability; the
// unpacker sheds them all before it reads the package.
TEST(ConfinedExtraction, TheUnpackerHoldsNoCapability) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root holds capabilities to shed (and the bounding set is "
                        "root's to empty)";
    TempDir dir;
    WriteFile(dir / "p.7z", test::RunPackage({{"a.txt", 3}}));
    ExtractOptions options;
    options.unpackerArguments = {"--probe-capabilities"};
    Extracted run = Extract(dir / "out", dir / "p.7z", options);
    EXPECT_EQ(run.code, kExtractOk) << run.output;
}

TEST(ConfinedExtraction, AnUnpackerThatDoesNotEndIsEnded) {
    TempDir dir;
    const std::string package = dir / "p.7z";
    WriteFile(package, test::RunPackage({{"a.txt", 3}}));
    ExtractOptions spin;
    spin.unpackerArguments = {"--probe-spin"};

    // Its CPU time runs out.
    spin.cpuSeconds = 1;
    Extracted run = Extract(dir / "out", package, spin);
    EXPECT_EQ(run.code, 9);
    EXPECT_NE(run.output.find("\nERROR #0\nthe unpacker "), std::string::npos) << run.output;

    // The run is stopped.
    std::stop_source stop;
    spin.cpuSeconds = 600;
    spin.stop = stop.get_token();
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    run = Extract(dir / "out", package, spin);
    stopper.join();
    EXPECT_EQ(run.code, 9);
    EXPECT_NE(run.output.find("the unpacker was stopped"), std::string::npos) << run.output;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing left to collect
}

// The pid of a child of parent running the unpacker, 0 when there is none.
pid_t UnpackerOf(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const std::size_t close = line.rfind(')');
        const std::string name = line.substr(line.find('(') + 1, close - line.find('(') - 1);
        char state = 0;
        long ppid = 0;
        std::istringstream(line.substr(close + 2)) >> state >> ppid;
        if (name == "varkoth-unpack" && ppid == parent)
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return 0;
}

// True once pid has ended (gone, or a zombie nobody collects).
bool HasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const char state = line[line.rfind(')') + 2];
    return state == 'Z' || state == 'X';
}

TEST(ConfinedExtraction, TheUnpackerDiesWithTheLauncher) {
    TempDir dir;
    const std::string package = dir / "p.7z";
    WriteFile(package, test::RunPackage({{"a.txt", 3}}));
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {  // a launcher whose worker waits for a spinning unpacker
        std::thread worker([&] {
            ExtractOptions spin;
            spin.unpackerArguments = {"--probe-spin"};
            ExtractPackage(dir / "out", package, spin);
        });
        worker.join();
        std::_Exit(1);
    }
    pid_t unpacker = 0;
    for (int i = 0; i < 200 && unpacker == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unpacker = UnpackerOf(launcher);
    }
    ::kill(launcher, SIGKILL);  // ends as abruptly as the close routine's exit
    ::waitpid(launcher, nullptr, 0);
    ASSERT_NE(unpacker, 0);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = HasEnded(unpacker);
    }
    EXPECT_TRUE(ended);
    if (!ended)
        ::kill(unpacker, SIGKILL);
}

TEST(ConfinedExtraction, UnpackerFoundBesideTheProgramOrInLibexec) {
    TempDir dir;
    auto program = [](const std::string& path) {
        WriteFile(path, "#!/bin/sh\n");
        fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    };
    fs::create_directories(dir / "prefix/bin");
    program(dir / "prefix/libexec/varkoth/varkoth-unpack");
    EXPECT_EQ(FindUnpacker(dir / "prefix/bin/varkoth-launcher"),
              dir / "prefix/libexec/varkoth/varkoth-unpack");
    program(dir / "prefix/bin/varkoth-unpack");
    EXPECT_EQ(FindUnpacker(dir / "prefix/bin/varkoth-launcher"), dir / "prefix/bin/varkoth-unpack");
    EXPECT_EQ(FindUnpacker(dir / "elsewhere/varkoth-launcher"), "");
    EXPECT_EQ(FindUnpacker(), std::string(VARKOTH_BIN_DIR) + "/varkoth-unpack");

    // Without it every package fails, with a reason.
    WriteFile(dir / "p.7z", test::RunPackage({{"a.txt", 3}}));
    ExtractOptions options;
    options.unpacker = dir / "missing/varkoth-unpack";
    Extracted run = Extract(dir / "out", dir / "p.7z", options);
    EXPECT_EQ(run.code, 9);
    EXPECT_NE(run.output.find("cannot start the unpacker"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// The parent reads the report as untrusted input.
TEST(UnpackReport, RecordsWholeOrNotAtAll) {
    auto frame = [](char kind, const std::string& payload) {
        std::string f(1, kind);
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
        return f + payload;
    };
    const std::string stream = frame('T', "a.txt\n") + frame('X', "later kinds") +
                               frame('R', std::string("\x04\0\0\0", 4));
    ReportReader reader;
    std::vector<std::string> seen;
    for (char byte : stream) {  // one byte at a time
        reader.Feed(std::string(1, byte));
        while (auto record = reader.Next())
            seen.push_back(record->kind + record->payload);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "Ta.txt\n");
    EXPECT_EQ(ResultCode(seen[2].substr(1)), 4);
    EXPECT_FALSE(reader.spoiled());

    for (const char* payload : {"\x02\0\0\0", "\x0a\0\0\0", "\xff\xff\xff\xff", "\x00\0\0"})
        EXPECT_FALSE(ResultCode(std::string(payload, payload[0] == 0 ? 3 : 4))) << int(payload[0]);

    ReportReader flooded;
    flooded.Feed(std::string("T\xff\xff\xff\x7f", 5));  // 2 GiB announced
    EXPECT_FALSE(flooded.Next());
    EXPECT_TRUE(flooded.spoiled());
}

}  // namespace
}  // namespace varkoth
