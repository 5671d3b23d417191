// The whole road: a full package served on loopback, from the start step of
// an update run to the game's start, against the same work done by the curl
// command, 7zz x and cp -a in sequence (download, unpack, base folder, game
// run folder, removal of the version folder). Alternates who goes first, two
// rounds each; prints the best time of each, their ratio and the launcher's
// peak memory. The server and the reference tools run in child processes, so
// only the launcher's own memory is measured.
//
// road_bench [package size in MiB, default 1024] [work folder, default /tmp/varkoth-bench-road]
//            [7z compression level, default 0]
//
// The payload does not compress (like a Unity game's asset bundles), so level
// 0 unpacks like the stored chunks a higher level would write for it, and
// the package is made in seconds instead of many minutes.

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/loopback.h"
#include "core/launcher.h"
#include "net/test_bytes.h"
#include "platform/linux_processes.h"
#include "support/fake_platform.h"
#include "update/update_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

bool WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    return static_cast<bool>(out << text);
}

// A Unity-like game of about size bytes: the executable, the data files the
// launcher tests and payload files of 64 MiB that do not compress.
bool MakeGame(const std::string& dir, std::uint64_t size) {
    bool ok = WriteText(dir + "/ZVRM.exe", "MZ road benchmark game") &&
              WriteText(dir + "/ZVRM_Data/globalgamemanagers", "ggm") &&
              WriteText(dir + "/ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll", "firstpass") &&
              WriteText(dir + "/ZVRM_Data/Managed/Assembly-CSharp.dll", "csharp");
    std::vector<char> block(1 << 20);
    varkoth::test::FillPseudoRandom(block.data(), block.size());
    const std::uint64_t fileSize = 64ull << 20;
    for (std::uint64_t done = 0, n = 0; ok && done < size; ++n) {
        std::string path = dir + "/ZVRM_Data/StreamingAssets/bundle" + std::to_string(n);
        fs::create_directories(fs::path(path).parent_path());
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ok = fd >= 0;
        for (std::uint64_t in = 0; ok && in < fileSize && done < size; in += block.size()) {
            block[0] = static_cast<char>(done >> 20);  // no two blocks alike
            block[1] = static_cast<char>(done >> 28);
            ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
            done += block.size();
        }
        ok = fd >= 0 && ::close(fd) == 0 && ok;
    }
    return ok;
}

// Runs argv (no shell) in cwd; true when it exits with 0.
bool Run(const std::vector<std::string>& argv, const std::string& cwd = "") {
    return varkoth::LinuxProcesses().SpawnAndWait(argv, cwd) == 0;
}

// Notes the moment the game is started and does not start it; ends the
// launcher by unwinding its run thread.
class TimingProcesses final : public varkoth::Processes {
  public:
    std::vector<varkoth::ProcessEntry> List() override { return real_.List(); }
    bool Kill(int) override { return true; }
    bool SpawnDetached(const std::vector<std::string>& argv, const std::string& cwd) override {
        std::lock_guard lock(mutex_);
        started = Clock::now();
        gameArgv = argv;
        gameCwd = cwd;
        return true;
    }
    int SpawnAndWait(const std::vector<std::string>& argv, const std::string& cwd) override {
        SpawnDetached(argv, cwd);
        return 0;
    }
    [[noreturn]] void Exit(int code) override { throw varkoth::test::ExitCalled(code); }

    bool Started() {
        std::lock_guard lock(mutex_);
        return !gameArgv.empty();
    }

    Clock::time_point started;
    std::vector<std::string> gameArgv;
    std::string gameCwd;

  private:
    std::mutex mutex_;
    varkoth::LinuxProcesses real_;
};

// Seconds between the journal's milestones of a run or of the tools.
struct Phases {
    std::vector<std::pair<std::string, double>> marks;  // milestone, seconds since start
    void Print(const char* who) const {
        std::printf("  %s:", who);
        double last = 0;
        for (const auto& [name, at] : marks) {
            std::printf(" %s +%.2f", name.c_str(), at - last);
            last = at;
        }
        std::printf("\n");
    }
};

// One update run into root/ZVRM/; seconds from the start step to the game's
// start, or -1. The journal is watched from this thread for the phases.
double LauncherRoad(const std::string& root, const std::string& address, const std::string& host,
                    Phases& phases) {
    varkoth::test::FakePlatform fake;
    TimingProcesses processes;
    varkoth::Settings settings =
        varkoth::Settings::From([](const char*) -> const char* { return nullptr; });
    settings.installRoots = {root};
    settings.gameRunner = "wine";
    Clock::time_point start;
    phases.marks.clear();
    {
        varkoth::Launcher launcher(settings, {fake.clock, fake.ui, fake.window, fake.page,
                                              fake.dialogs, fake.shell, processes});
        launcher.ctx.AssignStartupValues();
        fs::create_directories(launcher.ctx.installDir.get());
        launcher.ctx.gameVersion = "7.0.16";
        launcher.ctx.resHost1 = address;
        launcher.ctx.resHost2 = address;
        launcher.ctx.uid = "bench";
        launcher.ctx.reportHost = host;
        start = Clock::now();
        varkoth::StartUpdateRun(launcher);
        const char* milestones[] = {"Download complete", "7z DO ",      "Write BaseV ",
                                    "Copy Base",         "Delete Old ", "Start Game"};
        std::size_t next = 0;
        while (next < std::size(milestones) && !processes.Started()) {
            std::string trail = launcher.ctx.journalTrail.get();
            if (trail.find(std::string("-") + milestones[next]) != std::string::npos)
                phases.marks.emplace_back(milestones[next++],
                                          Seconds(Clock::now() - start).count());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        launcher.run.JoinAll();
    }
    if (processes.gameArgv.empty() || !fs::exists(root + "/ZVRM/GAME/ZVRM.exe"))
        return -1;
    double seconds = Seconds(processes.started - start).count();
    phases.marks.emplace_back("game", seconds);
    return seconds;
}

// The same work with the command-line tools, into root/ZVRM/.
double ToolsRoad(const std::string& root, const std::string& url, Phases& phases) {
    const std::string install = root + "/ZVRM/";
    fs::create_directories(install);
    phases.marks.clear();
    auto start = Clock::now();
    auto step = [&](const char* name, const std::vector<std::string>& argv) {
        bool ok = Run(argv);
        phases.marks.emplace_back(name, Seconds(Clock::now() - start).count());
        return ok;
    };
    bool ok = step("curl", {"curl", "-s", "-f", "-o", install + "package.dat", url}) &&
              step("7zz", {"7zz", "x", "-y", "-bd", "-bso0", "-bsp0", "-o" + install + "7.0.16",
                           install + "package.dat"}) &&
              step("rm", {"rm", "-f", install + "package.dat"}) &&
              step("cp-base", {"cp", "-a", install + "7.0.16/.", install + "7.0.1"}) &&
              step("cp-game", {"cp", "-a", install + "7.0.16/.", install + "GAME"}) &&
              step("rm-rf", {"rm", "-rf", install + "7.0.16"});
    double seconds = Seconds(Clock::now() - start).count();
    return ok && fs::exists(install + "GAME/ZVRM.exe") ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    std::string dir = argc > 2 ? argv[2] : "/tmp/varkoth-bench-road";
    std::string level = argc > 3 ? argv[3] : "0";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    std::printf("road benchmark: %llu MiB full package on loopback, work folder %s\n",
                static_cast<unsigned long long>(mib), dir.c_str());

    const std::string game = dir + "/game", package = dir + "/ZVRM.7z";
    auto packStart = Clock::now();
    if (!MakeGame(game, mib << 20) || !Run({"7zz", "a", "-t7z", "-mx=" + level, "-bd", "-bso0",
                                            "-bsp0", package, "ZVRM.exe", "ZVRM_Data"},
                                           game)) {
        std::fprintf(stderr, "cannot make the package in %s\n", dir.c_str());
        return 1;
    }
    fs::remove_all(game, ec);
    std::printf("package: %.1f MiB, made in %.1f s\n",
                static_cast<double>(fs::file_size(package)) / (1 << 20),
                Seconds(Clock::now() - packStart).count());

    int port = 0;
    pid_t server = varkoth::bench::StartFileServer("/a/version/7.0.16/ZVRM.7z", package, port);
    if (server <= 0 || port <= 0) {
        std::fprintf(stderr, "the resource server did not start\n");
        return 1;
    }
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string address = "http://" + host + "/a";

    long hwmBefore = varkoth::bench::StatusKiB("VmHWM:");
    double best[2] = {1e300, 1e300};  // launcher, tools
    Phases phases[2], bestPhases[2];
    bool ok = true;
    for (int round = 0; round < 2 && ok; ++round) {
        for (int which : {round, 1 - round}) {  // alternate who goes first
            const std::string root = dir + (which == 0 ? "/launcher" : "/tools");
            double seconds =
                which == 0 ? LauncherRoad(root, address, host, phases[0])
                           : ToolsRoad(root, address + "/version/7.0.16/ZVRM.7z?t=1", phases[1]);
            if (seconds < 0) {
                std::fprintf(stderr, "%s road failed\n", which == 0 ? "launcher" : "tools");
                ok = false;
                break;
            }
            if (seconds < best[which]) {
                best[which] = seconds;
                bestPhases[which] = phases[which];
            }
            fs::remove_all(root, ec);
        }
    }
    long hwmAfter = varkoth::bench::StatusKiB("VmHWM:");
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(dir, ec);
    if (!ok)
        return 1;

    std::printf("launcher, start step to game start: %7.2f s\n", best[0]);
    std::printf("curl + 7zz x + cp -a (x2) + rm:     %7.2f s\n", best[1]);
    std::printf("phases of the best runs (seconds each):\n");
    bestPhases[0].Print("launcher");
    bestPhases[1].Print("tools");
    std::printf("time ratio launcher/tools: %.2f (goal: at most 1.00)\n", best[0] / best[1]);
    std::printf(
        "launcher peak memory (VmHWM): %ld KiB (%.1f MiB; %ld KiB before the runs; goal: "
        "under 96 MiB)\n",
        hwmAfter, static_cast<double>(hwmAfter) / 1024, hwmBefore);
    return 0;
}
