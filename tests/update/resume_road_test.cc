// The update run with kept parts and space checks: a stalled run answered OK
// continues on the backup address of the stand-in server, a wrong join never
// installs, servers that ignore ranges still install, and a package that
// does not fit is neither fetched nor unpacked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "archive/package_measure.h"
#include "devserver.h"
#include "net/kept_part.h"
#include "platform/file_digest.h"
#include "support/declared_7z.h"
#include "support/local_server.h"
#include "update/install/kept_download.h"
#include "update/install/space_check.h"
#include "update/update_test_kit.h"

namespace varkoth::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kKey[] = "/version/7.0.16/ZVRM.7z";
const char kKeptFile[] = "7.0.16/ZVRM_Game20261101000000.dat";  // an earlier run's

bool HasResumeLine(const std::vector<std::string>& journal) {
    for (const auto& line : journal)
        if (line.starts_with("Resume download from byte"))
            return true;
    return false;
}

Files BigGame() {
    Files files = GameFiles("7.0.16");
    files["ZVRM_Data/payload"] = PseudoRandomBytes(600 * 1024);
    return files;
}

// The stand-in server's first package download stops after 3 % and hangs;
// the watchdog stops it, the player answers OK, and the next run continues
// the kept 3 % from the backup address instead of fetching them again.
TEST_F(UpdateRunTest, StalledRunAnsweredOkContinuesOnTheStandInBackup) {
    TempDir packages;
    const std::string package = Make7z(tmp.path(), BigGame());
    WriteFile(packages / "version/7.0.16/ZVRM.7z", package);
    devserver::DevServerOptions options;
    options.port = 0;
    options.packages = packages.path();
    options.gameVersion = "7.0.16";
    options.stallDownloads = 1;
    devserver::DevServer stand_in(options);
    std::string error;
    ASSERT_TRUE(stand_in.Start(&error)) << error;
    launcher->ctx.resHost1 = stand_in.origin();
    launcher->ctx.resHost2 = stand_in.origin() + "/res";
    fake.dialogs.answers = {Answer::Ok};

    // The stand-in stops after 3 % (at least one byte); the watchdog is
    // ticked once they are all there.
    const std::uint64_t kept = std::max<std::uint64_t>(1, package.size() * 3 / 100);
    StartUpdateRun(*launcher);
    ASSERT_TRUE(Eventually([&] { return launcher->download.downloadedBytes == kept; }));
    for (int tick = 0; tick < 21; ++tick)
        ASSERT_TRUE(fake.ui.Tick(1)) << tick;
    launcher->run.JoinAll();

    auto journal = Journal();
    auto reload = std::find(journal.begin(), journal.end(), "Reload the game thread");
    ASSERT_NE(reload, journal.end()) << ::testing::PrintToString(journal);
    EXPECT_THAT(std::vector<std::string>(reload, reload + 6),
                ElementsAre("Reload the game thread", "CleckStartGame", "BaseVer:7.0.1",
                            "Download Start", "Resume download from byte " + std::to_string(kept),
                            "Download complete, begin 7z"));
    EXPECT_EQ(Read("GAME/ZVRM_Data/payload"), BigGame()["ZVRM_Data/payload"]);
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
    EXPECT_THAT(processes.fake.exitCodes, ElementsAre(0));
    std::vector<std::string> paths;
    for (const auto& r : stand_in.log().Snapshot())
        if (r.path.find("/version/") != std::string::npos)
            paths.push_back(r.path);
    EXPECT_THAT(paths, ElementsAre("/version/7.0.16/ZVRM.7z", "/res/version/7.0.16/ZVRM.7z"));
}

// A kept part of an earlier run: continued when the server honours the
// range, fetched whole when it ignores it, and when the joined file is not
// the package (the kept bytes were wrong) the manifest's digest stops it,
// the part is dropped and the next run fetches the package whole.
class KeptPartRoad : public UpdateRunTest {
  protected:
    void RunWithKept(const std::string& keptBytes) {
        WriteFile(tmp / "package.7z", package);
        for (const char* prefix : {"a", "b"}) {
            server.Serve(PackagePath(prefix, "ZVRM.7z"), package);
            server.Serve(PackagePath(prefix, "md5.txt"),
                         "ttver#7.0.16#none#" + FileMd5(tmp / "package.7z"));
        }
        launcher->ctx.use64 = "2";
        WriteFile(installDir + kKeptFile, keptBytes);
        ASSERT_TRUE(WriteKeptPart(installDir + kKeptFile,
                                  {kKey, ResourceServer::ETagOf(package), package.size()}));
        fake.dialogs.answers = {Answer::Ok};
        RunUpdate();
        EXPECT_EQ(Read("GAME/ZVRM_Data/payload"), BigGame()["ZVRM_Data/payload"]);
        EXPECT_EQ(Read("microversion.txt"), "7.0.16");
        EXPECT_FALSE(Exists("7.0.16"));
    }
    long Count(const std::string& line) {
        auto journal = Journal();
        return std::count(journal.begin(), journal.end(), line);
    }
    const std::string package = Make7z(tmp.path(), BigGame());
};

TEST_F(KeptPartRoad, HonouredRangeContinuesThePart) {
    RunWithKept(package.substr(0, 100'000));
    EXPECT_EQ(Count("Resume download from byte 100000"), 1);
    EXPECT_EQ(Count("Check md5 Error"), 0);
    EXPECT_THAT(server.ResourceRequests(),
                ElementsAre("/a/version/7.0.16/md5.txt", "/a/version/7.0.16/ZVRM.7z?t=1"));
}

TEST_F(KeptPartRoad, WrongJoinNeverInstallsAndIsDropped) {
    RunWithKept(std::string(100'000, 'x'));
    EXPECT_EQ(Count("Resume download from byte 100000"), 1);  // only the first run
    EXPECT_EQ(Count("Check md5 Error"), 1);
    EXPECT_EQ(Count("Reload the game thread"), 1);
}

TEST_F(KeptPartRoad, ServerIgnoringRangesSendsItWhole) {
    server.IgnoreRanges();
    RunWithKept(std::string(100'000, 'x'));
    EXPECT_FALSE(HasResumeLine(Journal()));
    EXPECT_EQ(Count("Check md5 Error"), 0);
}

// A package longer than the version folder's file system can hold: the
// answer's length refuses it before a byte is written, and the backup
// address is not asked.
TEST_F(UpdateRunTest, PackageLargerThanTheDiskIsNotFetched) {
    LocalServer huge;
    huge.http.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(std::uint64_t{1} << 50, "application/octet-stream",
                                 [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     std::string block(65536, 'z');
                                     return sink.write(block.data(), block.size());
                                 });
    });
    huge.Start();
    launcher->ctx.settings.downloadCeiling = std::uint64_t{1} << 60;  // not the ceiling's refusal
    launcher->ctx.resHost1 = huge.Url("/a");
    launcher->ctx.resHost2 = huge.Url("/b");

    RunUpdate();

    const std::string folder = installDir + "7.0.16/";
    auto journal = Journal();
    ASSERT_EQ(journal.size(), 5u) << ::testing::PrintToString(journal);
    EXPECT_THAT(std::vector<std::string>(journal.begin(), journal.begin() + 3),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start"));
    EXPECT_THAT(journal[3], StartsWith("Not enough disk space in " + folder + ", MB missing:"));
    EXPECT_EQ(journal[4], "CLose showLoadErr");
    auto prompts = PromptTexts(fake.dialogs);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_THAT(prompts[0], StartsWith("磁盘空间不足(" + folder + " 还缺少 "));
    EXPECT_TRUE(prompts[0].ends_with(" MB)，是否确定重新下载？")) << prompts[0];
    EXPECT_THAT(FilesBelow("7.0.16"), IsEmpty());
    EXPECT_FALSE(fake.ui.HasTimer(1));
}

// A package whose header declares more than the disks hold (a zero bomb):
// never unpacked; the package stays, kept for the attempt after the player
// has made room.
TEST_F(UpdateRunTest, PackageThatUnpacksBeyondTheDiskIsNotUnpacked) {
    server.Serve(PackagePath("a", "ZVRM.7z"), SevenZipDeclaring(std::uint64_t{1} << 50));

    RunUpdate();

    auto journal = Journal();
    ASSERT_EQ(journal.size(), 6u) << ::testing::PrintToString(journal);
    EXPECT_EQ(journal[3], "Download complete, begin 7z");
    // (A full package would go into the base folder and GAME/ at once.)
    EXPECT_THAT(journal[4], StartsWith("Not enough disk space in " + installDir + "7.0.1/"));
    EXPECT_THAT(journal, Not(Contains("7z New")));
    EXPECT_THAT(FilesBelow("7.0.16"),
                ElementsAre("ZVRM_Game20261212093015.dat", "ZVRM_Game20261212093015.dat.resume"));
    EXPECT_FALSE(Exists("GAME"));
}

// The install folder on a small file system of its own (a tmpfs of sizeMiB,
// which needs root, as the suite has in CI; skipped otherwise).
class TightDisk : public UpdateRunTest {
  protected:
    void Mount(int sizeMiB) {
        const std::string options = "size=" + std::to_string(sizeMiB) + "m";
        if (::mount("tightdisk", installDir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(installDir.c_str(), MNT_DETACH);
    }
    bool mounted = false;
};

// What the road really writes is what must fit: the one-pass road writes two
// copies, the package is already on disk, and held files that arrived with
// the download are not counted again. (Three copies were asked of every
// road, and the held files once more on top.)
TEST_F(TightDisk, AFullPackageNeedsRoomForTheCopiesItWrites) {
    Mount(240);
    // 70 MiB that pack into about 12 MiB.
    Files files = GameFiles("7.0.16");
    files["ZVRM_Data/sharedassets"] = PseudoRandomBytes(12 << 20);
    files["ZVRM_Data/resources"] = std::string(58 << 20, 'r');
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), files, {"-mx=1"}));

    RunUpdate();

    EXPECT_THAT(Journal(), Contains("Write Ver7.0.16"));
    EXPECT_EQ(ReadFile(installDir + "GAME/ZVRM_Data/resources").size(), 58u << 20);
}

TEST_F(TightDisk, APackageUnpackedWhileItArrivesIsNotCountedTwice) {
    Mount(200);
    Files files = GameFiles("7.0.16");
    files["ZVRM_Data/sharedassets"] = PseudoRandomBytes(34 << 20);
    server.Serve(PackagePath("a", "ZVRM.7z"), Make7z(tmp.path(), files, {"-mx=1"}));

    RunUpdate();

    // The head and the tail on their own, then the whole package once.
    EXPECT_EQ(server.ResourceRequests().size(), 4u);
    EXPECT_THAT(Journal(), Contains("Write Ver7.0.16"));
    EXPECT_EQ(ReadFile(installDir + "7.0.1/ZVRM_Data/sharedassets").size(), 34u << 20);
}

TEST(SpaceCheck, FileSystemsAddUpTheirFoldersNeedsWithAMargin) {
    constexpr std::uint64_t kGiB = 1024 * kMiB;
    // Two folders on device 1 (10 GiB free), one on device 2 (1 GiB free).
    SpaceProbe probe = [](const std::string& folder) -> std::optional<FileSystemSpace> {
        if (folder.starts_with("/unreadable"))
            return std::nullopt;
        if (folder.starts_with("/small"))
            return FileSystemSpace{2, kGiB};
        if (folder.starts_with("/few"))  // 10 GiB but only 5,000 files free
            return FileSystemSpace{3, 10 * kGiB, 5000};
        return FileSystemSpace{1, 10 * kGiB};
    };
    struct Case {
        std::vector<SpaceNeed> needs;
        std::optional<std::string> folder;
        std::uint64_t missing = 0;
        std::uint64_t missingFiles = 0;
    };
    const Case cases[] = {
        {{{"/big/7.0.16/", 4 * kGiB}, {"/big/GAME/", 4 * kGiB}}, std::nullopt},
        // 9 GiB + 5 % (460.8 MiB) on 10 GiB.
        {{{"/big/7.0.16/", 5 * kGiB}, {"/big/GAME/", 4 * kGiB}}, std::nullopt},
        {{{"/big/7.0.16/", 6 * kGiB}, {"/big/GAME/", 4 * kGiB}}, "/big/7.0.16/", (10 * kGiB) / 20},
        // The 64 MiB floor of the margin.
        {{{"/small/GAME/", kGiB - 64 * kMiB}}, std::nullopt},
        {{{"/small/GAME/", kGiB - 63 * kMiB}}, "/small/GAME/", kMiB},
        {{{"/big/7.0.16/", kGiB}, {"/small/GAME/", kGiB}}, "/small/GAME/", 64 * kMiB},
        {{{"/unreadable/x/", 100 * kGiB}}, std::nullopt},
        {{{"/big/x/", UINT64_MAX}, {"/big/y/", UINT64_MAX}}, "/big/x/", UINT64_MAX - 10 * kGiB},
        // Files count like bytes, with a margin of 5 %, at least 1,024; a
        // file system that reports no count makes them as it goes.
        {{{"/few/7.0.1/", kMiB, 2000}, {"/few/GAME/", kMiB, 1976}}, std::nullopt},
        {{{"/few/7.0.1/", kMiB, 2000}, {"/few/GAME/", kMiB, 2000}}, "/few/7.0.1/", 0, 24},
        {{{"/few/7.0.1/", 0, 200'000}}, "/few/7.0.1/", 0, 205'000},
        {{{"/big/7.0.1/", kMiB, 200'000}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto shortfall = FindShortfall(c.needs, probe);
        ASSERT_EQ(shortfall.has_value(), c.folder.has_value()) << c.needs[0].folder;
        if (shortfall) {
            EXPECT_EQ(shortfall->folder, *c.folder);
            EXPECT_EQ(shortfall->missingBytes, c.missing) << c.needs[0].folder;
            EXPECT_EQ(shortfall->missingFiles, c.missingFiles) << c.needs[0].folder;
        }
    }
    EXPECT_EQ(SpaceJournalLine({"/r/ZVRM/7.0.16/", 3 * kMiB + 1}),
              "Not enough disk space in /r/ZVRM/7.0.16/, MB missing:4");
    EXPECT_EQ(SpacePromptText({"/r/ZVRM/GAME/", 2 * kMiB}),
              "磁盘空间不足(/r/ZVRM/GAME/ 还缺少 2 MB)，是否确定重新下载？");
    EXPECT_EQ(SpaceJournalLine({"/r/ZVRM/7.0.1/", 0, 24}),
              "Not enough disk space in /r/ZVRM/7.0.1/, files missing:24");
    EXPECT_EQ(SpacePromptText({"/r/ZVRM/7.0.1/", 0, 24}),
              "磁盘空间不足(/r/ZVRM/7.0.1/ 还缺少 24 个文件)，是否确定重新下载？");
}

TEST(SpaceCheck, RealFileSystemsAndTheRoadsNeeds) {
    TempDir dir;
    auto here = ProbeSpace(dir.path());
    auto unmade = ProbeSpace(dir / "not/made/yet/");
    ASSERT_TRUE(here && unmade);
    EXPECT_EQ(here->device, unmade->device);
    EXPECT_GT(here->available, 0u);

    RunPaths paths;
    paths.versionFolder = "/i/7.0.16/";
    paths.baseFolder = "/i/7.0.1/";
    paths.runFolder = "/i/GAME/";
    auto folders = [](const std::vector<SpaceNeed>& needs) {
        std::vector<std::string> out;
        for (const auto& n : needs)
            out.push_back(n.folder + ":" + std::to_string(n.bytes) + "/" + std::to_string(n.files));
        return out;
    };
    const UnpackedSize unpacked{5, 2};
    // The unpack-copy road: the version folder, then copies in the base
    // folder (after a full package) and in GAME/.
    EXPECT_THAT(folders(CopyRoadNeeds(paths, Package::kFull, unpacked)),
                ElementsAre("/i/7.0.16/:5/2", "/i/7.0.1/:5/2", "/i/GAME/:5/2"));
    EXPECT_THAT(folders(CopyRoadNeeds(paths, Package::kPatch, unpacked)),
                ElementsAre("/i/7.0.16/:5/2", "/i/GAME/:5/2"));
    // The one-pass road writes two copies, beside the download still to come.
    EXPECT_THAT(folders(OnePassNeeds(paths, unpacked, 9)),
                ElementsAre("/i/7.0.16/:9/0", "/i/7.0.1/:5/2", "/i/GAME/:5/2"));
    paths.baseFolder = paths.versionFolder;  // 7.0.1 installs into its own base folder
    EXPECT_THAT(folders(CopyRoadNeeds(paths, Package::kFull, unpacked)),
                ElementsAre("/i/7.0.16/:5/2", "/i/GAME/:5/2"));
}

TEST(UnpackedSize, MeasuredFromTheHeaderWithoutUnpacking) {
    TempDir dir;
    const std::string package = dir / "p.7z";
    WriteFile(package, Make7z(dir.path(), {{"a.bin", std::string(70'000, 'a')},
                                           {"d/b.bin", PseudoRandomBytes(30'000)},
                                           {"d/empty", ""}}));
    const PackageMeasure measure = MeasurePackage(package, {});
    EXPECT_EQ(measure.code, kExtractOk);
    EXPECT_EQ(measure.unpackedBytes, 100'000u);
    EXPECT_EQ(measure.entries, 4u);  // the folder d too
    WriteFile(package, SevenZipDeclaring(std::uint64_t{1} << 50));
    EXPECT_EQ(MeasurePackage(package, {}).unpackedBytes, std::uint64_t{1} << 50);
    WriteFile(package, "not a 7z package");
    EXPECT_EQ(MeasurePackage(package, {}).code, kExtractOtherError);
    EXPECT_EQ(MeasurePackage(dir / "missing.7z", {}).code, kExtractCannotOpenInput);
}

// Before a download the version folder keeps one download file: the
// largest kept part of this package, under this run's name.
TEST(KeptDownload, TheLargestPartOfThePackageBecomesThisRunsFile) {
    TempDir dir;
    const std::string folder = dir / "7.0.16/";
    const std::string mine = folder + "ZVRM_Game20261212093015.dat";
    auto keep = [&](const std::string& name, const std::string& bytes, const std::string& key) {
        WriteFile(folder + name, bytes);
        WriteKeptPart(folder + name, {key, "\"e\"", 1000});
    };
    keep("ZVRM_Game1.dat", std::string(300, 'a'), kKey);
    keep("ZVRM_Game2.dat", std::string(500, 'b'), kKey);
    keep("ZVRM_Game3.dat", std::string(900, 'c'), "/version/7.0.16/ZVRM_s.7z");
    WriteFile(folder + "ZVRM_Game4.dat", std::string(950, 'd'));  // no record: not kept
    WriteFile(folder + "ZVRM_Game5.dat.resume", "orphan");
    WriteFile(folder + "ZVRM_Data/level0", "game file");

    PrepareDownloadFile(folder, "ZVRM", kKey, mine);

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            left.insert(std::filesystem::relative(entry.path(), folder).string());
    EXPECT_EQ(left, (std::set<std::string>{"ZVRM_Data/level0", "ZVRM_Game20261212093015.dat",
                                           "ZVRM_Game20261212093015.dat.resume"}));
    EXPECT_EQ(ReadFile(mine), std::string(500, 'b'));
    EXPECT_EQ(ReadKeptPart(mine)->package, kKey);

    PrepareDownloadFile(folder, "ZVRM", "/version/7.0.17/ZVRM.7z", mine);  // another package
    EXPECT_FALSE(std::filesystem::exists(mine));
    EXPECT_FALSE(ReadKeptPart(mine));
}

}  // namespace
}  // namespace varkoth::test
