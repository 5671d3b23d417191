// What the update-run tests share: a launcher on fake window, page and
// dialogs but a real process spawn (the fake game is a script run for real),
// a resource server, 7z packages made with 7zz at test time, and the journal
// read back as messages.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backends/linux/linux_processes.h"
#include "core/launcher.h"
#include "net/test_bytes.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "update/resource_server.h"
#include "update/run/update_run.h"

namespace varkoth::test {

// Processes that start programs for real (a detached start is waited for, so
// a test sees what the game recorded) over the recording double's scripted
// table; Exit throws ExitCalled like the plain double.
class SpawningProcesses final : public Processes {
  public:
    std::vector<ProcessEntry> List() override {
        if (onList)
            onList();
        return fake.List();
    }
    bool Kill(int pid) override { return fake.Kill(pid); }
    bool SpawnDetached(const std::vector<std::string>& argv, const std::string& cwd) override {
        fake.SpawnDetached(argv, cwd);
        return LinuxProcesses().SpawnAndWait(argv, cwd) >= 0;
    }
    int SpawnAndWait(const std::vector<std::string>& argv, const std::string& cwd) override {
        fake.SpawnAndWait(argv, cwd);
        return LinuxProcesses().SpawnAndWait(argv, cwd);
    }
    [[noreturn]] void Exit(int code) override { fake.Exit(code); }

    FakeProcesses fake;            // the table, and what was killed, spawned and exited
    std::function<void()> onList;  // before every look at the table
};

using Files = std::map<std::string, std::string>;

// Makes a 7z archive of files (relative name -> content) with 7zz and any
// further switches; returns its bytes.
inline std::string Make7z(const std::string& workDir, const Files& files,
                          const std::vector<std::string>& switches = {}) {
    namespace fs = std::filesystem;
    static int serial = 0;
    const std::string staging = workDir + "/pkg" + std::to_string(++serial);
    std::vector<std::string> argv = {"7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(staging + ".7z");
    std::set<std::string> tops;
    for (const auto& [name, content] : files) {
        WriteFile(staging + "/" + name, content);
        tops.insert(name.substr(0, name.find('/')));
    }
    argv.insert(argv.end(), tops.begin(), tops.end());
    EXPECT_EQ(LinuxProcesses().SpawnAndWait(argv, staging), 0) << "7zz failed";
    return ReadFile(staging + ".7z");
}

// The game's files as a package holds them. The executable is a Windows
// one ("MZ"), so the launcher starts it through the runner.
inline Files GameFiles(const std::string& tag) {
    return {{"ZVRM.exe", "MZ game " + tag},
            {"ZVRM_Data/globalgamemanagers", "ggm " + tag},
            {"ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll", "firstpass " + tag},
            {"ZVRM_Data/Managed/Assembly-CSharp.dll", "csharp " + tag},
            {"ZVRM_Data/level0", "level " + tag}};
}

// The texts of the questions the run asked, each under the caption "提示".
inline std::vector<std::string> PromptTexts(FakeDialogs& dialogs) {
    std::lock_guard lock(dialogs.mutex);
    std::vector<std::string> out;
    for (const auto& s : dialogs.shown) {
        EXPECT_EQ(s.caption, "提示");
        out.push_back(s.text);
    }
    return out;
}

class UpdateRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runner = tmp / "runner.sh";
        gameRecord = tmp / "game-record.txt";
        WriteFile(runner,
                  "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                      gameRecord + "'\n");
        std::filesystem::permissions(runner, std::filesystem::perms::owner_all);

        Settings settings = Settings::From([](const char*) -> const char* { return nullptr; });
        settings.installRoots = {tmp / "root"};
        settings.gameRunner = runner;
        launcher = std::make_unique<Launcher>(
            settings, Platform{fake.clock, fake.ui, fake.window, fake.page, fake.dialogs,
                               fake.shell, processes});
        LauncherContext& ctx = launcher->ctx;
        ctx.AssignStartupValues();
        installDir = ctx.installDir.get();
        std::filesystem::create_directories(installDir);
        ctx.gameVersion = "7.0.16";
        ctx.resHost1 = server.Address("a");
        ctx.resHost2 = server.Address("b");
        ctx.uid = "u1";
        ctx.reportHost = server.Host();
        ctx.startParam = "-server 7 \"Player One\"";
        ctx.closeForced = "1";
    }

    // One start step and every run it leads to, to the end.
    void RunUpdate() {
        StartUpdateRun(*launcher);
        launcher->run.JoinAll();
    }

    // Journal messages without their time stamps, leaving out the
    // transfer's own chatter (connection, progress and watchdog lines).
    std::vector<std::string> Journal() const {
        std::vector<std::string> out;
        const std::string trail = launcher->ctx.journalTrail.get();
        std::size_t start = 0;
        while (start < trail.size()) {
            std::size_t end = trail.find('|', start);
            std::string line = trail.substr(start, end - start);
            start = end == std::string::npos ? trail.size() : end + 1;
            std::string message = line.size() >= 7 ? line.substr(7) : line;
            static const char* kChatter[] = {
                "Begin connect", "Connect to the resource", "Resource", "Request address", "__",
                "pro "};
            bool chatter = false;
            for (const char* c : kChatter)
                chatter = chatter || message.starts_with(c);
            if (!chatter)
                out.push_back(message);
        }
        return out;
    }

    // The folder the game ran in and the arguments it got.
    std::vector<std::string> GameRecord() const {
        std::vector<std::string> lines;
        std::string text = ReadFile(gameRecord);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(installDir + relative);
    }
    std::string Read(const std::string& relative) const { return ReadFile(installDir + relative); }
    // Names of the regular files below a folder of the install folder.
    std::set<std::string> FilesBelow(const std::string& relative) const {
        std::set<std::string> out;
        const std::filesystem::path top = installDir + relative;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file())
                out.insert(std::filesystem::relative(it->path(), top).string());
        return out;
    }
    void Install(const std::string& relative, const Files& files) {
        for (const auto& [name, content] : files)
            WriteFile(installDir + relative + "/" + name, content);
    }
    std::string PackagePath(const std::string& prefix, const std::string& name,
                            const std::string& version = "7.0.16") const {
        return "/" + prefix + "/version/" + version + "/" + name;
    }

    TempDir tmp;
    ResourceServer server;
    FakePlatform fake;
    SpawningProcesses processes;
    std::unique_ptr<Launcher> launcher;
    std::string installDir, runner, gameRecord;
};

}  // namespace varkoth::test
