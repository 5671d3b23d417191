// The launcher of the road benchmarks: the desktop's interfaces are the test
// doubles, the game's start is timed instead of made, and an update run
// installs version 7.0.16 below root/ZVRM/ from one resource address (both
// of its addresses). Header only; needs tests/ on the include path.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "backends/linux/linux_processes.h"
#include "core/launcher.h"
#include "support/fake_platform.h"

namespace varkoth::bench {

// Notes the moment the game is started and does not start it.
class TimingProcesses final : public Processes {
  public:
    using Clock = std::chrono::steady_clock;

    std::vector<ProcessEntry> List() override { return real_.List(); }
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
    [[noreturn]] void Exit(int code) override { throw test::ExitCalled(code); }

    bool Started() {
        std::lock_guard lock(mutex_);
        return !gameArgv.empty();
    }

    Clock::time_point started;
    std::vector<std::string> gameArgv;
    std::string gameCwd;

  private:
    std::mutex mutex_;
    LinuxProcesses real_;
};

inline Settings BenchSettings(const std::string& root, const std::string& manifestKey) {
    Settings settings = Settings::From([](const char*) -> const char* { return nullptr; });
    settings.installRoots = {root};
    settings.gameRunner = "wine";
    settings.manifestKey = manifestKey;
    return settings;
}

struct BenchLauncher {
    // manifestKey: the signing key setting (empty: packages not signed).
    BenchLauncher(const std::string& root, const std::string& address,
                  const std::string& manifestKey = {})
        : launcher(BenchSettings(root, manifestKey), {fake.clock, fake.ui, fake.window, fake.page,
                                                      fake.dialogs, fake.shell, processes}) {
        launcher.ctx.AssignStartupValues();
        std::filesystem::create_directories(launcher.ctx.installDir.get());
        launcher.ctx.gameVersion = "7.0.16";
        launcher.ctx.resHost1 = address;
        launcher.ctx.resHost2 = address;
        launcher.ctx.uid = "bench";
    }

    test::FakePlatform fake;
    TimingProcesses processes;
    Launcher launcher;
};

}  // namespace varkoth::bench
