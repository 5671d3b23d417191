// The update run end to end: real packages from a resource server on
// 127.0.0.1, real extraction and folder operations, the game started for real
// through a recording runner; only the window, page and dialogs are doubles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "archive/hostile_packages.h"
#include "platform/file_digest.h"
#include "update/update_test_kit.h"

namespace varkoth::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char kDownloadFailed[] = "游戏资源下载异常，是否确定重新下载？";

bool AnyHas(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_F(UpdateRunTest, FullInstallIntoAFreshFolder) {
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));
    // Buy-box processes in any letter case go before anything else happens.
    processes.fake.table = {{11, "ZVRMbuybox.exe", "ZVRMbuybox.exe"},
                            {12, "bash", "zvrmBUYBOX.EXE"},
                            {13, "ZVRM.ex", "launcher"}};

    RunUpdate();

    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "7z New", "7z DO 0", "7z OK",
                            "7z Find OK", "CreateBaseForder", "Write BaseV 7.0.1",
                            "CreateGameRunForder", "Copy Base", "Write Ver7.0.16", "Delete Old ",
                            "Start Game1", "CreateShellExecute", "CLose QUIT"));
    EXPECT_THAT(processes.fake.killed, ElementsAre(11, 12));
    EXPECT_THAT(server.ResourceRequests(), ElementsAre("/a/version/7.0.16/ZVRM.7z?t=1"));
    EXPECT_EQ(launcher->ctx.resHostIndex, 1);

    // Game run folder and base folder hold the installation; the version
    // folder and the download file are gone; the record names the version.
    const std::set<std::string> game = {"ZVRM.exe", "ZVRM_Data/globalgamemanagers",
                                        "ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll",
                                        "ZVRM_Data/Managed/Assembly-CSharp.dll",
                                        "ZVRM_Data/level0"};
    EXPECT_EQ(FilesBelow("GAME"), game);
    EXPECT_EQ(FilesBelow("7.0.1"), game);
    EXPECT_FALSE(Exists("7.0.16"));
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
    EXPECT_FALSE(Exists("microversion.txt.new"));

    // Started through the runner, in the game run folder, with the page's
    // parameters split as Windows splits them.
    ASSERT_EQ(processes.fake.spawned.size(), 1u);
    EXPECT_TRUE(processes.fake.spawned[0].detached);
    EXPECT_EQ(processes.fake.spawned[0].cwd, installDir + "GAME/");
    EXPECT_THAT(GameRecord(),
                ElementsAre(std::filesystem::canonical(installDir + "GAME").string(),
                            installDir + "GAME/ZVRM.exe", "-server", "7", "Player One"));
    EXPECT_THAT(processes.fake.exitCodes, ElementsAre(0));
    EXPECT_FALSE(launcher->ctx.updateActive);
    EXPECT_FALSE(fake.ui.HasTimer(1));
    EXPECT_THAT(PromptTexts(fake.dialogs), IsEmpty());

    const auto reports = server.Reports();
    EXPECT_TRUE(AnyHas(reports, "uid=u1&str=over&times=1")) << ::testing::PrintToString(reports);
    EXPECT_TRUE(AnyHas(reports, "str=close")) << ::testing::PrintToString(reports);
}

// A full package goes once into the base folder and once into the game run
// folder, never through the version folder. Until the run's verdict every new
// file is under a partial name, the base folder is marked and the record
// still names the old version; a game started meanwhile sends the run down
// the unpack-and-copy road, which ends as it always did.
TEST_F(UpdateRunTest, FullPackageInOnePassPlacedAfterTheVerdict) {
    const std::vector<std::string> installed = {
        "7z New",           "7z DO 0",           "7z OK",     "7z Find OK",
        "CreateBaseForder", "Write BaseV 7.0.1", "Copy Base", "Write Ver7.0.16",
        "Delete Old ",      "Start Game1"};
    const std::vector<std::string> gameRunning = {
        "7z New",
        "7z DO 0",
        "7z OK",
        "7z Find OK",
        "CreateBaseForder",
        "Write BaseV 7.0.1",
        "The process is executing, unable to copy updates, start the game4242",
        "Start Game0"};
    struct Case {
        const char* name;
        bool gameStartsMeanwhile;
        const std::vector<std::string>& lines;
    };
    for (const Case& c : {Case{"placed", false, installed}, Case{"game", true, gameRunning}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(installDir);
        Install("GAME", GameFiles("7.0.15"));
        WriteFile(installDir + "microversion.txt", "7.0.15");
        server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));
        launcher->ctx.journalTrail = "";
        processes.fake.table.clear();
        std::set<std::string> gameAtVerdict, baseAtVerdict;
        std::string recordAtVerdict;
        processes.onList = [&] {
            if (!Exists("7.0.1") || !gameAtVerdict.empty())
                return;
            gameAtVerdict = FilesBelow("GAME");
            baseAtVerdict = FilesBelow("7.0.1");
            recordAtVerdict = Read("microversion.txt");
            if (c.gameStartsMeanwhile)
                processes.fake.table = {{4242, "wine64-preload", "ZVRM.exe"}};
        };

        RunUpdate();
        processes.onList = nullptr;

        auto journal = Journal();
        const auto from = std::find(journal.begin(), journal.end(), "7z New");
        EXPECT_EQ(std::vector<std::string>(
                      from, from + std::min<long>(journal.end() - from, c.lines.size())),
                  c.lines);
        // At the verdict: the old game files and partial names beside them.
        EXPECT_EQ(recordAtVerdict, "7.0.15");
        EXPECT_EQ(gameAtVerdict.size(), 10u);
        EXPECT_EQ(baseAtVerdict.size(), 6u);
        EXPECT_EQ(baseAtVerdict.count(".varkoth-incomplete"), 1u);
        for (const auto& name : baseAtVerdict)
            EXPECT_TRUE(name == ".varkoth-incomplete" ||
                        std::filesystem::path(name).filename().string().starts_with(".vkpart-"))
                << name;
        EXPECT_FALSE(Exists("7.0.1/.varkoth-incomplete"));
        EXPECT_EQ(Read("7.0.1/ZVRM_Data/level0"), "level 7.0.16");
        for (const auto& name : FilesBelow("GAME"))
            EXPECT_EQ(name.find(".vkpart-"), std::string::npos) << name;
        if (c.gameStartsMeanwhile) {
            EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.15");
            EXPECT_EQ(Read("microversion.txt"), "7.0.15");
            EXPECT_EQ(Read("7.0.16/ZVRM_Data/level0"), "level 7.0.16");
        } else {
            EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
            EXPECT_EQ(Read("microversion.txt"), "7.0.16");
            EXPECT_FALSE(Exists("7.0.16"));
        }
    }
}

// A version folder seeded from a base folder that is no base for a patch
// goes into the game run folder whole, base files and package together, as
// only the copy does.
TEST_F(UpdateRunTest, FullPackageOverASeededVersionFolderIsCopied) {
    Files base = GameFiles("7.0.1");
    base.erase("ZVRM_Data/Managed/Assembly-CSharp.dll");
    base["ZVRM_Data/only-in-base"] = "kept";
    Install("7.0.1", base);
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));

    RunUpdate();

    EXPECT_THAT(Journal(), ::testing::Contains("Write Ver7.0.16"));
    EXPECT_EQ(Read("GAME/ZVRM_Data/only-in-base"), "kept");
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
    EXPECT_EQ(Read("7.0.1/ZVRM_Data/level0"), "level 7.0.16");
}

TEST_F(UpdateRunTest, PatchInstallOverTheBaseFolder) {
    Files base = GameFiles("7.0.1");
    base["ZVRM_Data/only-in-base"] = "kept";
    Install("7.0.1", base);
    Files patch = {{"ZVRM_Data/level0", "level 7.0.16"},
                   {"ZVRM_Data/Managed/Assembly-CSharp.dll", "csharp 7.0.16"}};
    server.Serve(PackagePath("a", "ZVRM_s.7z"), Make7z(tmp.path(), patch));
    launcher->ctx.sysSuffix = "_64";  // the patch package never carries it

    RunUpdate();

    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "QeBaseVer", "Download Start",
                            "Download complete, begin 7z", "7z New", "7z DO 0", "7z OK",
                            "7z Find OK", "CreateGameRunForder", "Copy Base", "Write Ver7.0.16",
                            "Delete Old ", "Start Game1", "CreateShellExecute", "CLose QUIT"));
    EXPECT_THAT(server.ResourceRequests(), ElementsAre("/a/version/7.0.16/ZVRM_s.7z?t=1"));
    // The base folder is untouched; the game run folder is base + patch.
    EXPECT_EQ(Read("7.0.1/ZVRM_Data/level0"), "level 7.0.1");
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
    EXPECT_EQ(Read("GAME/ZVRM_Data/Managed/Assembly-CSharp.dll"), "csharp 7.0.16");
    EXPECT_EQ(Read("GAME/ZVRM_Data/globalgamemanagers"), "ggm 7.0.1");
    EXPECT_EQ(Read("GAME/ZVRM_Data/only-in-base"), "kept");
    EXPECT_FALSE(Exists("7.0.16"));
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
    EXPECT_EQ(GameRecord().at(1), installDir + "GAME/ZVRM.exe");
}

TEST_F(UpdateRunTest, CurrentInstallationStartsAtOnce) {
    Install("GAME", GameFiles("7.0.16"));
    Install("7.0.1", GameFiles("7.0.16"));
    WriteFile(installDir + "microversion.txt", "7.0.16\nsecond line");
    WriteFile(installDir + "leftover.txt", "tidied away");
    launcher->ctx.use64 = "2";

    RunUpdate();

    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "BaseVer:7.0.1", "VerStrOK",
                                       "Version and file OK, start the game", "Start Game1",
                                       "CreateShellExecute", "CLose QUIT"));
    // No package, but the manifest was asked for and the address flipped.
    EXPECT_THAT(server.ResourceRequests(), ElementsAre("/a/version/7.0.16/md5.txt"));
    EXPECT_EQ(launcher->ctx.resHostIndex, 1);
    EXPECT_EQ(GameRecord().at(1), installDir + "GAME/ZVRM.exe");
    EXPECT_THAT(processes.fake.exitCodes, ElementsAre(0));
}

// The base folder plays no part in whether an installation is current: one
// removed by hand, or left marked by a refresh that never finished, does not
// send the player to the full package. A marked one is of no use to any
// later patch and goes with the start's tidying.
TEST_F(UpdateRunTest, CurrentInstallationStartsWithoutAWholeBaseFolder) {
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked base" : "no base");
        std::filesystem::remove_all(installDir);
        Install("GAME", GameFiles("7.0.16"));
        if (marked) {
            Install("7.0.1", GameFiles("7.0.1"));
            WriteFile(installDir + "7.0.1/.varkoth-incomplete", "");
        }
        WriteFile(installDir + "microversion.txt", "7.0.16");
        launcher->ctx.journalTrail = "";

        RunUpdate();

        EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "BaseVer:7.0.1", "VerStrOK",
                                           "Version and file OK, start the game", "Start Game1",
                                           "CreateShellExecute", "CLose QUIT"));
        EXPECT_FALSE(Exists("7.0.1"));
        EXPECT_EQ(GameRecord().at(1), installDir + "GAME/ZVRM.exe");
    }
    EXPECT_THAT(server.ResourceRequests(), ::testing::IsEmpty());
}

// An installation that names the game version but lacks a file the game
// needs is installed afresh from the full package, even with a base folder.
TEST_F(UpdateRunTest, CurrentVersionWithAMissingFileInstallsTheFullPackage) {
    for (const char* missing : {"ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll",
                                "ZVRM_Data/Managed/Assembly-CSharp.dll", "ZVRM.exe"}) {
        SCOPED_TRACE(missing);
        Files files = GameFiles("old");
        files.erase(missing);
        std::filesystem::remove_all(installDir);
        Install("GAME", files);
        Install("7.0.1", GameFiles("7.0.1"));
        WriteFile(installDir + "microversion.txt", "7.0.16");
        server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));
        server.Serve(PackagePath("b", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));
        launcher->ctx.journalTrail = "";

        RunUpdate();

        auto journal = Journal();
        EXPECT_THAT(std::vector<std::string>(journal.begin(), journal.begin() + 4),
                    ElementsAre("CleckStartGame", "BaseVer:7.0.1", "VerStrOK", "Download Start"));
        EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
        EXPECT_EQ(Read("GAME/ZVRM.exe"), "MZ game 7.0.16");
    }
    EXPECT_THAT(server.ResourceRequests(),
                ElementsAre("/a/version/7.0.16/ZVRM.7z?t=1", "/b/version/7.0.16/ZVRM.7z?t=2",
                            "/a/version/7.0.16/ZVRM.7z?t=3"));
}

TEST_F(UpdateRunTest, PrimaryDownBackupServes) {
    server.FailNext("/a/", 1);
    server.Serve(PackagePath("b", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));

    RunUpdate();

    const std::string a = server.Address("a");
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Address 1 download failed, resource address" + a,
                            "Download complete, begin 7z2", "7z New", "7z DO 0", "7z OK",
                            "7z Find OK", "CreateBaseForder", "Write BaseV 7.0.1",
                            "CreateGameRunForder", "Copy Base", "Write Ver7.0.16", "Delete Old ",
                            "Start Game1", "CreateShellExecute", "CLose QUIT"));
    EXPECT_THAT(server.ResourceRequests(),
                ElementsAre("/a/version/7.0.16/ZVRM.7z?t=1", "/b/version/7.0.16/ZVRM.7z?t=1"));
    // The next run of this launcher would begin with the primary again.
    EXPECT_EQ(launcher->ctx.resHostIndex, 0);
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
}

TEST_F(UpdateRunTest, BothDownThenRetryOnTheOtherAddress) {
    server.FailNext("/a/", 1);
    server.FailNext("/b/", 1);
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));
    fake.dialogs.answers = {Answer::Ok};
    fake.clock.Set(1'800'000'000, {2026, 12, 12, 9, 30, 15});
    fake.dialogs.onAsk = [&](const std::string&) {
        fake.clock.Set(1'800'000'005, {2026, 12, 12, 9, 30, 20});
    };

    RunUpdate();

    const std::string a = server.Address("a"), b = server.Address("b");
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Address 1 download failed, resource address" + a,
                            "Address 2 download failed, resource address" + b,
                            "Reload the game thread", "CleckStartGame", "BaseVer:7.0.1",
                            "Download Start", "Download complete, begin 7z", "7z New", "7z DO 0",
                            "7z OK", "7z Find OK", "CreateBaseForder", "Write BaseV 7.0.1",
                            "CreateGameRunForder", "Copy Base", "Write Ver7.0.16", "Delete Old ",
                            "Start Game1", "CreateShellExecute", "CLose QUIT"));
    EXPECT_THAT(PromptTexts(fake.dialogs), ElementsAre(kDownloadFailed));
    // The second run: t=2, a new run stamp, and the address after the last
    // one used.
    EXPECT_THAT(server.ResourceRequests(),
                ElementsAre("/a/version/7.0.16/ZVRM.7z?t=1", "/b/version/7.0.16/ZVRM.7z?t=1",
                            "/a/version/7.0.16/ZVRM.7z?t=2"));
    EXPECT_EQ(launcher->run.runStamp.get(), "20261212093020");
    EXPECT_EQ(launcher->run.runCounter, 2);
    EXPECT_THAT(processes.fake.exitCodes, ElementsAre(0));
}

TEST_F(UpdateRunTest, BothDownAndCancelCloses) {
    server.FailNext("/a/", 1);
    server.FailNext("/b/", 1);

    RunUpdate();

    auto journal = Journal();
    ASSERT_GE(journal.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(journal.end() - 2, journal.end()),
                ElementsAre("Address 2 download failed, resource address" + server.Address("b"),
                            "CLose showLoadErr"));
    EXPECT_FALSE(launcher->ctx.updateActive);
    EXPECT_FALSE(fake.ui.HasTimer(1));
    EXPECT_THAT(processes.fake.exitCodes, ElementsAre(0));
    EXPECT_TRUE(processes.fake.spawned.empty());
    EXPECT_FALSE(Exists("microversion.txt"));
}

TEST_F(UpdateRunTest, PackageDigestMismatch) {
    const std::string package = Make7z(tmp.path(), GameFiles("7.0.16"));
    server.Serve(PackagePath("a", "ZVRM.7z"), package);
    launcher->ctx.use64 = "2";
    server.Serve(
        PackagePath("a", "md5.txt"),
        "ttver#7.0.16#x#0123456789abcdef0123456789abcdef,fedcba9876543210fedcba9876543210");

    RunUpdate();

    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "Check md5 Error", "CLose showLoadErr"));
    EXPECT_THAT(PromptTexts(fake.dialogs), ElementsAre("检测文件错误！是否确定重新下载？"));
    // The package stays for inspection; nothing was unpacked or copied.
    EXPECT_EQ(FilesBelow("7.0.16"), (std::set<std::string>{"ZVRM_Game20261212093015.dat"}));
    EXPECT_FALSE(Exists("GAME"));
    EXPECT_FALSE(fake.ui.HasTimer(1));
}

TEST_F(UpdateRunTest, ExtractionFailureIsReported) {
    server.Serve(PackagePath("a", "ZVRM.7z"), "this is not a 7z archive at all");

    RunUpdate();

    const std::string a = server.Address("a");
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "7z New", "7z DO 9",
                            "Failed to start the game-90000",
                            "Extracting file Error(9),Download URL:" + a, "CLose showLoadErr"));
    EXPECT_THAT(PromptTexts(fake.dialogs), ElementsAre("文件解压异常(9)，是否确定重新下载？"));
    EXPECT_TRUE(AnyHas(server.Reports(), "uid=u1&str=over&times=-90000"));
    EXPECT_FALSE(Exists("GAME"));
    EXPECT_FALSE(Exists("microversion.txt"));
}

// A 511-byte package whose header declares 2 * 10^7 entries: the header is
// read in the unpacker's box only, whose memory limit ends it, and the run
// ends as the unpacking of that package would, without unpacking it.
TEST_F(UpdateRunTest, AHeaderBombEndsInTheBox) {
    server.Serve(PackagePath("a", "ZVRM.7z"), ManyEntriesPackage(20'000'000));

    RunUpdate();

    const std::string a = server.Address("a");
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "7z New", "7z DO 7",
                            "Failed to start the game-70000",
                            "Extracting file Error(7),Download URL:" + a, "CLose showLoadErr"));
    EXPECT_FALSE(Exists("GAME"));
    EXPECT_FALSE(Exists("7.0.1"));
}

TEST_F(UpdateRunTest, ExecutableMissingAfterUnpacking) {
    Files files = GameFiles("7.0.16");
    files.erase("ZVRM.exe");
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), files));
    // 35 seconds pass between the start step and the failure.
    server.OnMidway([&] { fake.clock.Advance(35); });

    RunUpdate();

    const std::string a = server.Address("a");
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "7z New", "7z DO 0", "7z OK",
                            "Failed to start the game-20035",
                            "Extracting file Error(2),Download URL:" + a, "CLose showLoadErr"));
    EXPECT_THAT(PromptTexts(fake.dialogs), ElementsAre("文件解压异常(2)，是否确定重新下载？"));
    EXPECT_TRUE(AnyHas(server.Reports(), "uid=u1&str=over&times=-20035"));
    // Nothing of the package stays behind, to be copied by a later run.
    EXPECT_FALSE(Exists("7.0.16/ZVRM_Data"));
    EXPECT_FALSE(Exists("GAME"));
    EXPECT_FALSE(Exists("7.0.1"));
}

TEST_F(UpdateRunTest, GameAlreadyRunningStartsFromTheVersionFolder) {
    Install("GAME", GameFiles("7.0.15"));
    WriteFile(installDir + "microversion.txt", "7.0.15");
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));
    // Only the exact name counts.
    processes.fake.table = {{300, "zvrm.exe", "zvrm.exe"}, {4242, "wine64-preload", "ZVRM.exe"}};

    RunUpdate();

    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "7z New", "7z DO 0", "7z OK",
                            "7z Find OK", "CreateBaseForder", "Write BaseV 7.0.1",
                            "The process is executing, unable to copy updates, start the game4242",
                            "Start Game0", "CreateShellExecute", "CLose QUIT"));
    // The game run folder and the record keep the old version; the new
    // files wait in the version folder, from which the game starts.
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.15");
    EXPECT_EQ(Read("microversion.txt"), "7.0.15");
    EXPECT_EQ(Read("7.0.16/ZVRM_Data/level0"), "level 7.0.16");
    EXPECT_EQ(FilesBelow("7.0.16").count("ZVRM_Game20261212093015.dat"), 0u);
    EXPECT_EQ(processes.fake.spawned.at(0).cwd, installDir + "7.0.16/");
    EXPECT_EQ(GameRecord().at(1), installDir + "7.0.16/ZVRM.exe");
}

TEST_F(UpdateRunTest, RunFlagZeroDuringTheDownloadEndsTheRun) {
    Files files = GameFiles("7.0.16");
    files["ZVRM_Data/payload"] = PseudoRandomBytes(400 * 1024);
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), files));
    server.OnMidway([&] { launcher->ctx.cachesCleared = true; });

    RunUpdate();

    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                                       "Download complete, begin 7z"));
    EXPECT_THAT(PromptTexts(fake.dialogs), IsEmpty());
    EXPECT_TRUE(processes.fake.spawned.empty());
    EXPECT_TRUE(processes.fake.exitCodes.empty());
    EXPECT_FALSE(fake.ui.HasTimer(1));
    // Nothing was unpacked; at most the partial package (kept for the next
    // attempt) is there.
    for (const auto& name : FilesBelow("7.0.16"))
        EXPECT_TRUE(name == "ZVRM_Game20261212093015.dat" ||
                    name == "ZVRM_Game20261212093015.dat.resume")
            << name;
    EXPECT_FALSE(Exists("GAME"));
}

TEST_F(UpdateRunTest, VersionEqualToItsBase) {
    launcher->ctx.gameVersion = "7.0.1";
    // A download file an earlier, interrupted run left in the folder.
    WriteFile(installDir + "7.0.1/ZVRM_Game20261101000000.dat", "partial");
    server.Serve(PackagePath("a", "ZVRM.7z", "7.0.1"), Make7z(tmp.path(), GameFiles("7.0.1")));

    RunUpdate();

    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                                       "Download complete, begin 7z", "7z New", "7z DO 0", "7z OK",
                                       "7z Find OK", "Write BaseV 7.0.1", "CreateGameRunForder",
                                       "Copy Base", "Write Ver7.0.1", "Delete Old ", "Start Game1",
                                       "CreateShellExecute", "CLose QUIT"));
    // The version folder is the base folder: it stays, without any package.
    EXPECT_EQ(FilesBelow("GAME"), FilesBelow("7.0.1"));
    EXPECT_EQ(FilesBelow("GAME").size(), 5u);
    EXPECT_EQ(Read("microversion.txt"), "7.0.1");
}

// A transfer that stalls: the watchdog asks the run to stop, the transfer
// ends, and the run asks the player with the watchdog's text without trying
// the other address.
TEST_F(UpdateRunTest, StalledDownloadEndsWithTheWatchdogPrompt) {
    Files files = GameFiles("7.0.16");
    files["ZVRM_Data/payload"] = PseudoRandomBytes(256 * 1024);
    const std::string package = Make7z(tmp.path(), files);
    server.Serve(PackagePath("a", "ZVRM.7z"), package);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.OnMidway([released] { released.wait(); });

    StartUpdateRun(*launcher);
    // Every byte before the server's pause has arrived, so no tick below
    // sees progress, however slowly the machine delivers them.
    const std::uint64_t half = package.size() / 2;
    while (launcher->download.downloadedBytes != half)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The first tick only notes the count; twenty without progress stop it.
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(fake.ui.Tick(1)) << i;
    EXPECT_FALSE(fake.ui.HasTimer(1));
    launcher->run.JoinAll();
    release.set_value();

    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                                       "CLose showLoadErr"));
    EXPECT_THAT(PromptTexts(fake.dialogs),
                ElementsAre("文件下载速度缓慢，是否使用备用服务器重新下载？"));
    EXPECT_THAT(server.ResourceRequests(), ElementsAre("/a/version/7.0.16/ZVRM.7z?t=1"));
    EXPECT_THAT(processes.fake.exitCodes, ElementsAre(0));
    EXPECT_FALSE(Exists("GAME"));
}

// The version record is removed before the game run folder changes and
// written only after a complete copy: when it cannot be written, the game
// starts from the version folder and no record claims the mixed folder, so
// the next run updates again.
TEST_F(UpdateRunTest, UnwritableRecordLeavesNoClaimOnTheGameFolder) {
    Install("GAME", GameFiles("7.0.15"));
    WriteFile(installDir + "microversion.txt", "7.0.15");
    std::filesystem::create_directories(installDir + "microversion.txt.new");
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));

    RunUpdate();

    auto journal = Journal();
    ASSERT_GE(journal.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(journal.end() - 4, journal.end()),
                ElementsAre("Copy Base", "Start Game0", "CreateShellExecute", "CLose QUIT"));
    EXPECT_FALSE(Exists("microversion.txt"));
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
    EXPECT_EQ(GameRecord().at(1), installDir + "7.0.16/ZVRM.exe");
}

// A copy into the game run folder that cannot be completed (a folder where
// a file goes, a file where a folder goes) leaves no record: the game starts
// from the complete version folder, and the next run installs again.
TEST_F(UpdateRunTest, FailedCopyIntoTheGameFolderLeavesNoRecord) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string failed;
    };
    const Case cases[] = {
        {"folder in the way",
         [&] {
             std::filesystem::remove(installDir + "GAME/ZVRM_Data/level0");
             std::filesystem::create_directories(installDir + "GAME/ZVRM_Data/level0/in");
         },
         "GAME/ZVRM_Data/level0"},
        {"no folder",
         [&] {
             std::filesystem::remove_all(installDir + "GAME/ZVRM_Data");
             WriteFile(installDir + "GAME/ZVRM_Data", "in the way");
         },
         "GAME/ZVRM_Data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(installDir);
        Install("GAME", GameFiles("7.0.15"));
        c.spoil();
        WriteFile(installDir + "microversion.txt", "7.0.15");
        server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));
        server.Serve(PackagePath("b", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));
        launcher->ctx.journalTrail = "";

        RunUpdate();

        auto journal = Journal();
        ASSERT_GE(journal.size(), 4u);
        EXPECT_THAT(std::vector<std::string>(journal.end() - 4, journal.end()),
                    ElementsAre(HasSubstr("Copy failed " + installDir + c.failed), "Start Game0",
                                "CreateShellExecute", "CLose QUIT"));
        EXPECT_FALSE(Exists("microversion.txt"));
        EXPECT_EQ(Read("7.0.16/ZVRM_Data/level0"), "level 7.0.16");
        EXPECT_EQ(GameRecord().at(1), installDir + "7.0.16/ZVRM.exe");
    }
}

// A full package whose last entry (ZVRM_Data/level0) fails its CRC: the
// files before it are unpacked, as a launcher killed midway leaves them.
std::string PackageDamagedAtTheEnd(const std::string& workDir, const std::string& tag) {
    Files files = GameFiles(tag);
    files["ZVRM_Data/level0"] = "DAMAGED-ENTRY";
    std::string package = Make7z(workDir, files, {"-mx0", "-ms=off"});
    const std::size_t at = package.find("DAMAGED-ENTRY");
    EXPECT_NE(at, std::string::npos);
    package[at] ^= 1;
    return package;
}

// The first install of a base version unpacks straight into the base folder.
// Cut short, that folder held the executable and the assembly, so every
// later run took it for a usable base and asked for a patch package, which
// no base version has. A folder being filled is marked incomplete until it
// is done, and the next run repairs it from the full package.
TEST_F(UpdateRunTest, InterruptedFirstInstallOfABaseVersionIsRepaired) {
    launcher->ctx.gameVersion = "7.0.1";
    server.Serve(PackagePath("a", "ZVRM.7z", "7.0.1"), PackageDamagedAtTheEnd(tmp.path(), "x"));
    server.Serve(PackagePath("b", "ZVRM.7z", "7.0.1"), Make7z(tmp.path(), GameFiles("7.0.1")));
    fake.dialogs.answers = {Answer::Ok};

    RunUpdate();

    EXPECT_THAT(server.ResourceRequests(),
                ElementsAre("/a/version/7.0.1/ZVRM.7z?t=1", "/b/version/7.0.1/ZVRM.7z?t=2"));
    EXPECT_EQ(Read("microversion.txt"), "7.0.1");
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.1");
    EXPECT_FALSE(Exists("7.0.1/.varkoth-incomplete"));
    EXPECT_FALSE(Exists("GAME/.varkoth-incomplete"));
}

// A base folder whose refresh did not complete is no base for a patch.
TEST_F(UpdateRunTest, IncompleteBaseRefreshIsNoBaseForAPatch) {
    Install("7.0.1", GameFiles("7.0.1"));
    std::filesystem::remove(installDir + "7.0.1/ZVRM_Data/level0");
    Install("7.0.1/ZVRM_Data/level0", {{"in-the-way", "a folder where a file goes"}});
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));
    // Current, but a file is missing: the full package, then a base refresh.
    Install("GAME", GameFiles("7.0.16"));
    std::filesystem::remove(installDir + "GAME/ZVRM_Data/Managed/Assembly-CSharp.dll");
    WriteFile(installDir + "microversion.txt", "7.0.16");

    RunUpdate();  // the copy into the base folder fails

    EXPECT_THAT(Journal(), ::testing::Contains("Write BaseV Error!7.0.1"));
    EXPECT_TRUE(Exists("7.0.1/.varkoth-incomplete"));

    // A later version does not patch over that base folder.
    launcher->ctx.gameVersion = "7.0.17";
    launcher->ctx.journalTrail = "";
    server.Serve(PackagePath("b", "ZVRM.7z", "7.0.17"), Make7z(tmp.path(), GameFiles("7.0.17")));
    RunUpdate();

    EXPECT_THAT(server.ResourceRequests(),
                ElementsAre("/a/version/7.0.16/ZVRM.7z?t=1", "/b/version/7.0.17/ZVRM.7z?t=2"));
    EXPECT_THAT(Journal(), ::testing::Contains("Incomplete base 7.0.1"));
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.17");
    EXPECT_EQ(Read("microversion.txt"), "7.0.17");
}

// A read-only game file (unchanged between versions, a file's mode comes
// with it) is replaced like any other on every road: refusing it failed the
// copy, and every later start failed the same way for good.
TEST_F(UpdateRunTest, ReadOnlyGameFilesAreReplaced) {
    auto readOnly = [&](const std::string& relative) {
        std::filesystem::permissions(installDir + relative, std::filesystem::perms::owner_read);
    };
    // A patch over a base folder whose file is read-only, then a full package
    // over a read-only file of GAME/.
    Install("7.0.1", GameFiles("7.0.1"));
    Install("GAME", GameFiles("7.0.1"));
    readOnly("7.0.1/ZVRM_Data/level0");
    readOnly("GAME/ZVRM_Data/level0");
    WriteFile(installDir + "microversion.txt", "7.0.1");
    server.Serve(PackagePath("a", "ZVRM_s.7z"),
                 Make7z(tmp.path(), {{"ZVRM_Data/level0", "level 7.0.16"}}));
    RunUpdate();
    EXPECT_THAT(Journal(), ::testing::Contains("QeBaseVer"));
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");

    launcher->ctx.gameVersion = "7.0.17";
    readOnly("GAME/ZVRM_Data/level0");
    std::filesystem::remove_all(installDir + "7.0.1");  // no base: the full package
    server.Serve(PackagePath("b", "ZVRM.7z", "7.0.17"), Make7z(tmp.path(), GameFiles("7.0.17")));
    RunUpdate();
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.17");
    EXPECT_EQ(Read("7.0.1/ZVRM_Data/level0"), "level 7.0.17");
    EXPECT_EQ(Read("microversion.txt"), "7.0.17");
}

// A base version whose base folder is whole takes its patch package, which
// goes straight over the base folder (its version folder); without a whole
// base folder it takes the full package.
TEST_F(UpdateRunTest, BaseVersionOverAWholeBaseFolderTakesItsPatch) {
    launcher->ctx.gameVersion = "7.0.1";
    Install("7.0.1", GameFiles("7.0.1-old"));
    Install("GAME", GameFiles("7.0.1-old"));
    WriteFile(installDir + "microversion.txt", "7.0.0");
    Files patch = {{"ZVRM_Data/level0", "level 7.0.1"}};
    server.Serve(PackagePath("a", "ZVRM_s.7z", "7.0.1"), Make7z(tmp.path(), patch));

    RunUpdate();

    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "QeBaseVer", "Download Start",
                            "Download complete, begin 7z", "7z New", "7z DO 0", "7z OK",
                            "7z Find OK", "Copy Base", "Write Ver7.0.1", "Delete Old ",
                            "Start Game1", "CreateShellExecute", "CLose QUIT"));
    EXPECT_THAT(server.ResourceRequests(), ElementsAre("/a/version/7.0.1/ZVRM_s.7z?t=1"));
    EXPECT_EQ(Read("7.0.1/ZVRM_Data/level0"), "level 7.0.1");
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.1");
    EXPECT_EQ(Read("GAME/ZVRM.exe"), "MZ game 7.0.1-old");
    EXPECT_FALSE(Exists("7.0.1/.varkoth-incomplete"));
    EXPECT_EQ(Read("microversion.txt"), "7.0.1");

    // A marked base folder is no base: the full package repairs it.
    WriteFile(installDir + "7.0.1/.varkoth-incomplete", "");
    WriteFile(installDir + "microversion.txt", "7.0.0");
    server.Serve(PackagePath("b", "ZVRM.7z", "7.0.1"), Make7z(tmp.path(), GameFiles("7.0.1")));
    RunUpdate();
    EXPECT_EQ(server.ResourceRequests().back(), "/b/version/7.0.1/ZVRM.7z?t=2");
    EXPECT_EQ(Read("GAME/ZVRM.exe"), "MZ game 7.0.1");
    EXPECT_EQ(Read("microversion.txt"), "7.0.1");
}

// A killed extraction leaves entries under their temporary names; they are
// removed before a run uses a folder and never copied anywhere.
TEST_F(UpdateRunTest, LeftoversOfAKilledExtractionGoAndAreNeverCopied) {
    Install("7.0.1", GameFiles("7.0.1"));
    Install("GAME", GameFiles("7.0.1"));
    WriteFile(installDir + "microversion.txt", "7.0.1");
    for (const char* leftover : {"7.0.1/ZVRM_Data/.vkpart-4242-7", "7.0.16/.vkpart-4242-8",
                                 "7.0.16/ZVRM_Data/Managed/.vkpart-4242-9"})
        WriteFile(installDir + leftover, "half an entry");
    Files patch = {{"ZVRM_Data/level0", "level 7.0.16"}};
    server.Serve(PackagePath("a", "ZVRM_s.7z"), Make7z(tmp.path(), patch));

    RunUpdate();

    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
    for (const auto& folder : {"GAME", "7.0.1"})
        for (const auto& name : FilesBelow(folder))
            EXPECT_EQ(name.find(".vkpart-"), std::string::npos) << folder << "/" << name;
}

// A patch goes over a whole copy of the base folder; when that copy fails,
// the full package comes instead.
TEST_F(UpdateRunTest, FailedCopyOfTheBaseFolderTakesTheFullPackage) {
    Files base = GameFiles("7.0.1");
    base["ZVRM_Data/extra/x"] = "x";
    Install("7.0.1", base);
    WriteFile(installDir + "7.0.16/ZVRM_Data/extra", "in the way");
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), GameFiles("7.0.16")));

    RunUpdate();

    auto journal = Journal();
    ASSERT_GE(journal.size(), 4u);
    EXPECT_THAT(
        std::vector<std::string>(journal.begin(), journal.begin() + 4),
        ElementsAre("CleckStartGame", "BaseVer:7.0.1",
                    "Copy failed " + installDir + "7.0.16/ZVRM_Data/extra (Not a directory)",
                    "Download Start"));
    EXPECT_THAT(server.ResourceRequests(), ElementsAre("/a/version/7.0.16/ZVRM.7z?t=1"));
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
}

// With the manifest, a game file whose digest differs makes the installation
// out of date; the package's own digest then lets the full package through.
TEST_F(UpdateRunTest, ManifestDigestsDecideAndCheckThePackage) {
    Install("GAME", GameFiles("7.0.16"));
    WriteFile(installDir + "GAME/ZVRM_Data/level0", "damaged");
    WriteFile(installDir + "microversion.txt", "7.0.16");
    const std::string package = Make7z(tmp.path(), GameFiles("7.0.16"));
    server.Serve(PackagePath("b", "ZVRM.7z"), package);
    WriteFile(tmp / "package.7z", package);
    const std::string good = FileMd5(installDir + "GAME/ZVRM.exe");
    const std::string wrong(32, '0');
    server.Serve(PackagePath("b", "md5.txt"), "ttver#7.0.16#ZVRM.exe:" + good + "," + good +
                                                  "|ZVRM_Data\\level0:" + wrong + "," + wrong +
                                                  "#0123456789abcdef0123456789abcdef," +
                                                  FileMd5(tmp / "package.7z") + "\n");
    launcher->ctx.use64 = "2";
    launcher->ctx.resHostIndex = 1;  // a second run of this launcher starts on the backup

    RunUpdate();

    auto journal = Journal();
    ASSERT_GE(journal.size(), 6u);
    EXPECT_THAT(std::vector<std::string>(journal.begin(), journal.begin() + 6),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "VerStrOK", "Download Start",
                            "Download complete, begin 7z", "7z New"));
    EXPECT_THAT(server.ResourceRequests(),
                ElementsAre("/b/version/7.0.16/md5.txt", "/b/version/7.0.16/ZVRM.7z?t=1"));
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
    EXPECT_THAT(processes.fake.exitCodes, ElementsAre(0));
}

}  // namespace
}  // namespace varkoth::test
