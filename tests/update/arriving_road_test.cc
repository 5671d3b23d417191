// A large full package from a server that answers ranges is unpacked while
// it downloads: its head and tail come first on a second connection, the
// unpacker works on the growing file, and its files stay under partial names
// until the run has checked the whole download. Every ending is the one the
// run has without it: the same journal lines, prompts, files and record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/kept_part.h"
#include "update/arriving_install.h"
#include "update/update_test_kit.h"
#include "update/version_files.h"

namespace varkoth::test {
namespace {

using ::testing::ElementsAre;

// A game whose package is just over the size that is unpacked as it
// arrives; made once.
const Files& LargeGame() {
    static const Files files = [] {
        Files f = GameFiles("7.0.16");
        f["ZVRM_Data/payload"] = PseudoRandomBytes(kMinArrivingPackage + (1 << 20));
        return f;
    }();
    return files;
}

bool AnyPartial(const std::set<std::string>& names) {
    for (const auto& name : names)
        if (std::filesystem::path(name).filename().string().starts_with(".vkpart-"))
            return true;
    return false;
}

class ArrivingRoad : public UpdateRunTest {
  protected:
    void SetUp() override {
        UpdateRunTest::SetUp();
        static const std::string made = Make7z(tmp.path(), LargeGame(), {"-mx=1"});
        package = made;
        WriteFile(tmp / "package.7z", package);
        for (const char* prefix : {"a", "b"})
            server.Serve(PackagePath(prefix, "ZVRM.7z"), package);
        launcher->ctx.use64 = "2";
    }
    void ServeManifest(const std::string& md5) {
        for (const char* prefix : {"a", "b"})
            server.Serve(PackagePath(prefix, "md5.txt"), "ttver#7.0.16#none#" + md5);
    }
    // Runs then midway through the package's body (not the manifest's).
    void MidwayThroughThePackage(std::function<void()> then) {
        midway = [this, then] {
            if (!Exists("7.0.16/ZVRM_Game20261212093015.dat"))
                return server.OnMidway(midway);
            then();
        };
        server.OnMidway(midway);
    }
    // Waits (a while) until the unpacker holds a file in the base folder.
    bool HeldFileAppears() {
        for (int i = 0; i < 2000; ++i) {
            if (AnyPartial(FilesBelow("7.0.1")))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    long PackageRequests() const {
        long n = 0;
        for (const auto& r : server.ResourceRequests())
            n += r.ends_with("/version/7.0.16/ZVRM.7z?t=1");
        return n;
    }

    std::string package;
    std::function<void()> midway;
};

TEST_F(ArrivingRoad, UnpackedWhileTheRestArrivesAndPlacedAfterTheCheck) {
    ServeManifest(FileMd5(tmp / "package.7z"));
    bool heldMidway = false;
    bool gameUntouchedMidway = false;
    MidwayThroughThePackage([&] {
        heldMidway = HeldFileAppears();
        // (GAME/ holds the new files' partial names only.)
        gameUntouchedMidway = !Exists("microversion.txt");
        for (const auto& name : FilesBelow("GAME"))
            gameUntouchedMidway = gameUntouchedMidway && AnyPartial({name});
    });

    RunUpdate();

    EXPECT_TRUE(heldMidway);
    EXPECT_TRUE(gameUntouchedMidway);
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "7z New", "7z DO 0", "7z OK",
                            "7z Find OK", "CreateBaseForder", "Write BaseV 7.0.1",
                            "CreateGameRunForder", "Copy Base", "Write Ver7.0.16", "Delete Old ",
                            "Start Game1", "CreateShellExecute", "CLose QUIT"));
    // The whole package once, and the head and the tail (end header and
    // its packed stream) on their own.
    EXPECT_EQ(PackageRequests(), 4);
    std::set<std::string> game;
    for (const auto& [name, content] : LargeGame())
        game.insert(name);
    EXPECT_EQ(FilesBelow("GAME"), game);
    EXPECT_EQ(FilesBelow("7.0.1"), game);
    EXPECT_TRUE(Read("GAME/ZVRM_Data/payload") == LargeGame().at("ZVRM_Data/payload"));
    EXPECT_TRUE(Read("7.0.1/ZVRM_Data/payload") == LargeGame().at("ZVRM_Data/payload"));
    EXPECT_FALSE(Exists("7.0.16"));
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
}

// A package that fails its check, and a download the watchdog stops
// midway: the held files go, the base folder is as it was, and the run ends
// as it always did. What arrived in order before the stop is kept for the
// next attempt.
TEST_F(ArrivingRoad, AFailedCheckOrAStoppedDownloadLeavesNothingInstalled) {
    ServeManifest("0123456789abcdef0123456789abcdef");
    RunUpdate();
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "Check md5 Error", "CLose showLoadErr"));
    EXPECT_EQ(PackageRequests(), 4);
    EXPECT_FALSE(Exists("7.0.1"));
    EXPECT_FALSE(Exists("GAME"));
    EXPECT_EQ(FilesBelow("7.0.16"), (std::set<std::string>{"ZVRM_Game20261212093015.dat"}));

    std::filesystem::remove_all(installDir);
    std::filesystem::create_directories(installDir);
    launcher->ctx.journalTrail = "";
    ServeManifest(FileMd5(tmp / "package.7z"));
    MidwayThroughThePackage([&] {
        if (HeldFileAppears())
            launcher->run.stopRequested = true;
    });
    RunUpdate();
    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                                       "CLose showLoadErr"));
    EXPECT_FALSE(Exists("7.0.1"));
    EXPECT_FALSE(Exists("GAME"));
    const std::string download = installDir + "7.0.16/ZVRM_Game20261212093015.dat";
    const std::optional<KeptPart> part = ReadKeptPart(download);
    ASSERT_TRUE(part);
    const std::optional<std::uint64_t> kept = KeptBytes(download, *part, "/version/7.0.16/ZVRM.7z");
    ASSERT_TRUE(kept);
    EXPECT_LT(*kept, package.size());
    EXPECT_TRUE(ReadFile(download) == package.substr(0, *kept));
}

}  // namespace
}  // namespace varkoth::test
