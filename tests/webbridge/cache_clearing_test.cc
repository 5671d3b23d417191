/*
 * Checks cache clearing, which deletes the engine's folders under a Wine prefix and the game's
 * install folder, then shows a message and ends the launcher. CacheClearingTest builds the prefix
 * inside the fixture's temporary root and feeds ClearCache a fake environment through Env. The
 * engine folders are found from WINEPREFIX or HOME plus USER. A cancelled confirmation leaves
 * everything in place. A confirmed one deletes, sends six progress texts, kills the game's process
 * and throws ExitCalled.
 */
#include "webbridge/cache_clearing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "bridge_fixture.h"
#include "webbridge/page_commands.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::BridgeTest;
using test::WriteFile;

// The six progress texts that a confirmed clearing sends to the page, in order.
const std::vector<std::string> kSixTexts = {"0.2", "0.3", "0.4", "0.6", "0.8", "1"};

// The engine's folders below a Wine prefix, each with a file in it.
const std::vector<std::string> kEngineFolders = {
    "AppData/LocalLow/mirendalgame",
    "AppData/LocalLow/Unity/mirendalgame_mirendal",
    "AppData/LocalLow/Unity/mirendalgame_Varkoth",
    "AppData/LocalLow/Unity/WebPlayer/Cache",
    "AppData/Local/Unity/WebPlayer/Cache",
};

class CacheClearingTest : public BridgeTest {
  protected:
    // The Wine user folder for USER "player" under the prefix that the tests use.
    std::string User() const { return root / "prefix/drive_c/users/player"; }
    // The map is stored in env_ so that the c_str pointers the lookup returns stay valid while the
    // fixture lives. Each call replaces env_, so a lookup taken earlier sees the new map.
    EnvLookup Env(std::map<std::string, std::string> vars) {
        env_ = std::move(vars);
        return [this](const char* name) -> const char* {
            auto it = env_.find(name);
            return it == env_.end() ? nullptr : it->second.c_str();
        };
    }
    // One file in each folder, so a check on the folder itself shows that it was removed whole,
    // not just emptied.
    void MakeEngineFolders() {
        for (const std::string& folder : kEngineFolders)
            WriteFile(User() + "/" + folder + "/data.bin", "x");
    }
    std::map<std::string, std::string> env_;
};

// The base folder is <prefix>/drive_c/users/<USER>/AppData/Local, with HOME/.wine as the prefix
// when WINEPREFIX is unset. It is nullopt when that folder is absent, when the prefix is relative,
// or when USER is "..".
TEST_F(CacheClearingTest, BaseFolderOfTheWinePrefix) {
    // Only these two base folders exist, so only the first two rows can find one.
    fs::create_directories(User() + "/AppData/Local");
    fs::create_directories(root / "home/.wine/drive_c/users/player/AppData/Local");
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> base;
    } cases[] = {
        {{{"WINEPREFIX", root / "prefix/"}, {"USER", "player"}}, User() + "/AppData/Local"},
        {{{"HOME", root / "home"}, {"USER", "player"}},
         root / "home/.wine/drive_c/users/player/AppData/Local"},
        {{{"WINEPREFIX", root / "prefix"}, {"USER", "nobody-here"}}, std::nullopt},
        {{{"WINEPREFIX", "relative/prefix"}, {"USER", "player"}}, std::nullopt},
        {{{"WINEPREFIX", root / "prefix"}, {"USER", ".."}}, std::nullopt},
        {{{"WINEPREFIX", root / "missing"}, {"USER", "player"}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineBaseFolder(Env(c.env)), c.base);
}

// The confirmation is a question; answering Cancel leaves every file in place and makes no page
// call.
TEST_F(CacheClearingTest, CancelTouchesNothing) {
    MakeEngineFolders();
    WriteFile(ctx().installDir.get() + "GAME/ZVRM.exe", "MZ");
    // The fake dialog gives its queued answers in order.
    fake.dialogs.answers = {Answer::Cancel};
    ClearCache(*launcher, Env({{"WINEPREFIX", root / "prefix"}, {"USER", "player"}}));
    ASSERT_EQ(fake.dialogs.shown.size(), 1u);
    EXPECT_EQ(fake.dialogs.shown[0].text, "此操作会删除缓存，请谨慎使用，是否继续？");
    EXPECT_EQ(fake.dialogs.shown[0].caption, "提示");
    EXPECT_TRUE(fake.page.calls.empty());
    EXPECT_FALSE(ctx().cachesCleared);
    EXPECT_TRUE(fs::exists(ctx().installDir.get() + "GAME/ZVRM.exe"));
    for (const std::string& folder : kEngineFolders)
        EXPECT_TRUE(fs::exists(User() + "/" + folder + "/data.bin")) << folder;
}

// A confirmed clearing removes the five engine folders but not their siblings, removes the install
// folder's GAME tree, and kills only the process named ZVRM.exe. It then reports completion and
// ends the launcher.
TEST_F(CacheClearingTest, ConfirmedClearingDeletesClosesAndEndsTheGame) {
    MakeEngineFolders();
    WriteFile(User() + "/AppData/LocalLow/Unity/other/keep.txt", "k");
    WriteFile(User() + "/AppData/Local/keep.txt", "k");
    std::string installDir = ctx().installDir;
    WriteFile(installDir + "GAME/ZVRM.exe", "MZ");
    fake.processes.table = {{77, "ZVRM.exe", "ZVRM.exe"}, {78, "bash", "bash"}};
    // canQuit starts at "0" so that clearing can be seen to set it to "1" before it exits.
    ctx().canQuit = "0";
    // With an update marked active, the final "1" still produces no "pro over" line.
    ctx().updateActive = true;
    ctx().startTime = fake.clock.Now();
    fake.dialogs.answers = {Answer::Ok};

    // ClearCache ends by exiting, which the fake turns into this exception.
    EXPECT_THROW(ClearCache(*launcher, Env({{"WINEPREFIX", root / "prefix"}, {"USER", "player"}})),
                 test::ExitCalled);
    for (const std::string& folder : kEngineFolders)
        EXPECT_FALSE(fs::exists(User() + "/" + folder)) << folder;
    // A folder beside the engine folders under LocalLow/Unity, and a file directly in
    // AppData/Local, both survive.
    EXPECT_TRUE(fs::exists(User() + "/AppData/LocalLow/Unity/other/keep.txt"));
    EXPECT_TRUE(fs::exists(User() + "/AppData/Local/keep.txt"));
    EXPECT_TRUE(ctx().cachesCleared);
    EXPECT_EQ(ctx().canQuit.get(), "1");
    // The journal's later lines bring the install folder back with only the
    // journal in it.
    EXPECT_FALSE(fs::exists(installDir + "GAME"));
    EXPECT_EQ(fake.page.ScriptArgs("progressvalue1"), kSixTexts);
    ASSERT_EQ(fake.dialogs.shown.size(), 2u);
    EXPECT_EQ(fake.dialogs.shown[1].text, "清理完成，请重新进入游戏！");
    EXPECT_EQ(fake.dialogs.shown[1].caption, "提示");
    EXPECT_FALSE(fake.dialogs.shown[1].question);
    // Only pid 77 matches the game's executable name, so bash is left running.
    EXPECT_EQ(fake.processes.killed, std::vector<int>{77});
    EXPECT_TRUE(Journaled("Clear directory completed ：" + installDir));
    EXPECT_TRUE(Journaled("CLose ClearCache"));
    EXPECT_FALSE(Journaled("pro over"));
}

// The prefix has the "Low" folders but no AppData/Local: no engine folder
// may be deleted on the strength of a folder that is not there.
TEST_F(CacheClearingTest, WithoutBaseFolderNoEngineFolderIsDeleted) {
    MakeEngineFolders();
    // This also removes the fifth engine folder, which lives under AppData/Local.
    fs::remove_all(User() + "/AppData/Local");
    fake.dialogs.answers = {Answer::Ok};
    EXPECT_THROW(ClearCache(*launcher, Env({{"WINEPREFIX", root / "prefix"}, {"USER", "player"}})),
                 test::ExitCalled);
    EXPECT_EQ(fake.page.ScriptArgs("progressvalue1"), kSixTexts);
    // The four folders under LocalLow survive, and the progress, the install-folder clearing and
    // the close still run.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(fs::exists(User() + "/" + kEngineFolders[i] + "/data.bin")) << i;
    EXPECT_TRUE(Journaled("Clear directory completed ：" + ctx().installDir.get()));
    EXPECT_TRUE(Journaled("CLose ClearCache"));
}

}  // namespace
}  // namespace varkoth
