// The game start in both editions, on the recording process double.
#include "update/road/game_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

using ::testing::ElementsAre;
using Args = std::vector<std::string>;

// Fixture that builds a launcher on the fake platform and lays out an install folder with a game
// executable in its run folder and one in a version folder, so each test only has to choose an
// edition and a start folder.
class GameStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The lookup returns nullptr for every name, so nothing it could supply shapes these
        // settings; the test then sets only the install root and the runner.
        Settings settings = Settings::From([](const char*) -> const char* { return nullptr; });
        settings.installRoots = {tmp / "root"};
        settings.gameRunner = "/usr/bin/wine";
        launcher = std::make_unique<Launcher>(settings, fake.Bundle());
        // The install folder is read only after AssignStartupValues, because that call fills
        // ctx.installDir; the paths built below append to it directly, so it ends in '/'.
        launcher->ctx.AssignStartupValues();
        installDir = launcher->ctx.installDir.get();
        // The quotes keep "Player One" as one argument: the tests expect the argv tail "-server",
        // "7", "Player One".
        launcher->ctx.startParam = "-server 7 \"Player One\"";
        launcher->ctx.updateActive = true;
        // This file begins with "MZ", so it is started through the runner (argv[0] is
        // /usr/bin/wine); the version folder's shell script below is started directly instead.
        test::WriteFile(installDir + "GAME/ZVRM.exe", "MZ game");
        test::WriteFile(installDir + "1.2.3/ZVRM.exe", "#!/bin/sh\n");
        test::WriteFile(installDir + "stray.txt", "x");
        MarkStartTime(*launcher);
    }

    // Runs the game start to the launcher's end (the double's Exit throws).
    void Start(const std::string& version, StartFolder folder) {
        // The double's Exit throws test::ExitCalled, so swallowing it lets the test go on to its
        // checks. A start that does not exit, as in the hall failure case, returns normally.
        try {
            StartGameProcess(*launcher, version, folder);
        } catch (const test::ExitCalled&) {
        }
    }

    // Splits the journal trail on '|' and drops the first 7 characters of each entry. Every entry,
    // the last included, is expected to end in '|'.
    std::vector<std::string> Journal() const {
        std::vector<std::string> out;
        std::string trail = launcher->ctx.journalTrail.get();
        for (std::size_t start = 0; start < trail.size();) {
            std::size_t end = trail.find('|', start);
            out.push_back(trail.substr(start + 7, end - start - 7));
            start = end + 1;
        }
        return out;
    }

    test::TempDir tmp;
    test::FakePlatform fake;
    std::unique_ptr<Launcher> launcher;
    std::string installDir;
};

TEST_F(GameStartTest, PlatformEditionStartsDetachedInTheRunFolder) {
    Start("7.0.16", StartFolder::kRunFolder);

    // The digit after "Start Game" follows the folder choice: kRunFolder journals "Start Game1"
    // and kVersionFolder journals "Start Game0".
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "Start Game1", "CreateShellExecute", "CLose QUIT"));
    ASSERT_EQ(fake.processes.spawned.size(), 1u);
    const auto& spawned = fake.processes.spawned[0];
    EXPECT_TRUE(spawned.detached);
    EXPECT_EQ(spawned.cwd, installDir + "GAME/");
    EXPECT_EQ(spawned.argv,
              (Args{"/usr/bin/wine", installDir + "GAME/ZVRM.exe", "-server", "7", "Player One"}));
    EXPECT_THAT(fake.processes.exitCodes, ElementsAre(0));
    // A successful platform start clears updateActive, hides the window once, and sets no hide
    // ticker (timer 1).
    EXPECT_FALSE(launcher->ctx.updateActive);
    EXPECT_EQ(fake.window.hides, 1);
    EXPECT_FALSE(fake.ui.HasTimer(1));
}

TEST_F(GameStartTest, FolderChoiceZeroStartsFromTheVersionFolder) {
    Start("1.2.3", StartFolder::kVersionFolder);

    ASSERT_EQ(fake.processes.spawned.size(), 1u);
    // Not a Windows executable: started directly.
    EXPECT_EQ(fake.processes.spawned[0].argv,
              (Args{installDir + "1.2.3/ZVRM.exe", "-server", "7", "Player One"}));
    EXPECT_EQ(fake.processes.spawned[0].cwd, installDir + "1.2.3/");
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "Start Game0", "CreateShellExecute", "CLose QUIT"));
}

// With no usable root the install folder is relative to the launcher's
// current folder; the game, started in its run folder, gets every path whole.
TEST_F(GameStartTest, RelativeInstallFolderReachesTheGameWhole) {
    // The current folder is tmp for this scope, so the relative "ZVRM8/" below resolves to
    // tmp/ZVRM8/.
    test::InFolder here(tmp.path());
    launcher->ctx.installDir = "ZVRM8/";
    test::WriteFile(tmp / "ZVRM8/GAME/ZVRM.exe", "MZ game");
    test::WriteFile(tmp / "ZVRM8/8.0.3/ZVRM.exe", "#!/bin/sh\n");
    // verMajor "7" picks the platform edition and "1" the hall edition. The spawns therefore run
    // in this order: run folder/platform, run folder/hall, version folder/platform, version
    // folder/hall, which is indices 0 to 3 below.
    for (StartFolder folder : {StartFolder::kRunFolder, StartFolder::kVersionFolder}) {
        launcher->ctx.verMajor = "7";
        Start("8.0.3", folder);
        launcher->ctx.verMajor = "1";
        Start("8.0.3", folder);
    }
    // The expected paths are absolute (built from tmp), so a match shows the relative install
    // folder was joined to the current folder before reaching the game.
    const std::string game = tmp / "ZVRM8/GAME/";
    const std::string version = tmp / "ZVRM8/8.0.3/";
    ASSERT_EQ(fake.processes.spawned.size(), 4u);
    EXPECT_EQ(fake.processes.spawned[0].cwd, game);
    EXPECT_EQ(fake.processes.spawned[0].argv.at(1), game + "ZVRM.exe");
    EXPECT_EQ(fake.processes.spawned[1].cwd, "");  // the hall's game keeps the current folder
    EXPECT_EQ(fake.processes.spawned[1].argv.at(1), game + "ZVRM.exe");
    EXPECT_EQ(fake.processes.spawned[2].cwd, version);
    EXPECT_EQ(fake.processes.spawned[2].argv.at(0), version + "ZVRM.exe");
    EXPECT_EQ(fake.processes.spawned[3].argv.at(0), version + "ZVRM.exe");
}

TEST_F(GameStartTest, PlatformEditionJournalsAStartThatFails) {
    fake.processes.spawnWorks = false;
    Start("7.0.16", StartFolder::kRunFolder);

    // The failure line names argv[0], here the runner. The platform edition still closes and exits
    // with 0.
    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "Start Game1", "CreateShellExecute",
                                       "Start Game failed /usr/bin/wine", "CLose QUIT"));
    EXPECT_THAT(fake.processes.exitCodes, ElementsAre(0));
}

TEST_F(GameStartTest, HallEditionWaitsForTheGameWithTheWindowHidden) {
    launcher->ctx.verMajor = "1";
    Start("7.0.16", StartFolder::kRunFolder);

    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "Start Game1", "CreateProcess", "CLose QUIT"));
    ASSERT_EQ(fake.processes.spawned.size(), 1u);
    EXPECT_FALSE(fake.processes.spawned[0].detached);
    // The game keeps the launcher's own current folder.
    EXPECT_EQ(fake.processes.spawned[0].cwd, "");
    EXPECT_EQ(fake.processes.spawned[0].argv,
              (Args{"/usr/bin/wine", installDir + "GAME/ZVRM.exe", "-server", "7", "Player One"}));
    EXPECT_FALSE(fake.window.visible);
    EXPECT_THAT(fake.processes.exitCodes, ElementsAre(0));

    // The hide ticker: nine ticks hide the window again, the tenth removes it.
    ASSERT_TRUE(fake.ui.HasTimer(1));
    // Each pass sets the window visible again, so every tick that hides it adds one to hides. Nine
    // hides over ten ticks means the tenth tick only drops timer 1.
    const int hidesBefore = fake.window.hides;
    for (int i = 0; i < 10; ++i) {
        fake.window.visible = true;
        ASSERT_TRUE(fake.ui.Tick(1)) << i;
    }
    EXPECT_EQ(fake.window.hides, hidesBefore + 9);
    EXPECT_FALSE(fake.ui.HasTimer(1));
    HideTicker(*launcher, 2);  // another timer's tick does nothing
    EXPECT_EQ(fake.window.hides, hidesBefore + 9);
}

// A hall game that cannot be started must not leave the launcher invisible.
TEST_F(GameStartTest, HallEditionStartFailureShowsTheWindowAgain) {
    launcher->ctx.verMajor = "1";
    fake.processes.spawnWorks = false;
    Start("7.0.16", StartFolder::kRunFolder);

    // Unlike the platform edition, there is no "CLose QUIT" and no exit code. The window is shown
    // again and no hide ticker is left running.
    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "Start Game1", "CreateProcess",
                                       "Start Game failed /usr/bin/wine"));
    EXPECT_TRUE(fake.processes.exitCodes.empty());
    EXPECT_TRUE(fake.window.visible);
    EXPECT_FALSE(fake.ui.HasTimer(1));
}

}  // namespace
}  // namespace varkoth
