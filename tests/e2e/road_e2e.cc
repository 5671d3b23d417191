// The player's whole road, end to end: the real launcher on an X desktop
// against the stand-in operator server, both as separate processes, with the
// demo game's packages. Each test checks the journal line by line, the
// requests the server recorded with their keys in order, the version record
// and folders left, and how the demo game was started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "net/kept_part.h"
#include "road.h"
#include "support/tree_snapshot.h"

namespace varkoth::e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Lines StartUp(const Road& road, const std::string& init = "Init 1") {
    return {init, "Time *", "Parameter:", road.installDir() + "/ ", "sys_64"};
}

const Lines kSignInAndServerList = {"fnEnterGame", "msgStatus:2", "HtmlOK", "msgStatus:2"};

Lines StartOf(const std::string& version) {
    return {"Start game", "Ready to Update, Ver:" + version + " canquit: 0", "CleckStartGame",
            "BaseVer:1.0.1"};
}

const Lines kDownloadedFromFirstAddress = {"Download Start",
                                           "Begin connect to resource server!",
                                           "Connect to the resource server successfully!",
                                           "Resource status is ok!",
                                           "pro 21",
                                           "pro 40",
                                           "pro 60",
                                           "pro 80",
                                           "pro over",
                                           "Download complete, begin 7z"};

const Lines kUnpacked = {"7z New", "7z DO 0", "7z OK", "7z Find OK"};

Lines InstalledAndStarted(const std::string& version) {
    return {"Copy Base",   "Write Ver" + version, "Delete Old ",
            "Start Game1", "CreateShellExecute",  "CLose QUIT"};
}

// A full package of 1.0.1 unpacked, the base folder refreshed, the game run
// folder filled and the game started.
Lines FullPackageInstalledAndStarted() {
    return Join({kUnpacked, {"Write BaseV 1.0.1"}, InstalledAndStarted("1.0.1")});
}

// The account requests of the sign-in and the server list, with the machine
// fingerprint and the report suffix.
const Lines kAccountRequests = {
    "/vvapi/userdata.aspx?act&userid&qeFst&qeSys&qev&qedata&qeasc&exef&v&areaID&serverID",
    "/vvapi/userdata.aspx?fst&t&dt&qev&qedata&qeasc&exef&v&areaID&serverID"};
const std::string kReport = "/vvapi/loadexe_area.ashx?uid&str&times&exef&v&areaID&serverID";
const std::string kCloseReport = "/vvapi/loadexe_area.ashx?uid&str&state&exef&v&areaID&serverID";

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) {
            names.insert(fs::relative(entry.path(), folder).generic_string());
        }
    }
    return names;
}

const std::set<std::string> kGameFiles = {"UnityPlayer.dll",
                                          "ZVRM.exe",
                                          "ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll",
                                          "ZVRM_Data/Managed/Assembly-CSharp.dll",
                                          "ZVRM_Data/globalgamemanagers",
                                          "ZVRM_Data/resources.assets",
                                          "ZVRM_Data/sharedassets0.assets"};

// The values of the reports' "str" key, in order.
Lines Strs(const std::vector<Request>& requests) {
    Lines strs;
    for (const auto& r : requests) {
        if (r.path == "/vvapi/loadexe_area.ashx") {
            strs.push_back(r.value("str"));
        }
    }
    return strs;
}

// The close report carries the journal trail: every journal line but the
// command-line one, each followed by '|'.
void ExpectTrailIsJournal(const Road& road, const std::vector<Request>& requests) {
    ASSERT_FALSE(requests.empty());
    const Request& close = requests.back();
    ASSERT_EQ(close.value("str"), "close");
    std::string trail;
    for (const auto& line : road.JournalFileLines()) {
        if (line.find("-Parameter:") == std::string::npos) {
            trail += line + "|";
        }
    }
    EXPECT_EQ(close.value("state"), trail);
}

void ExpectGameStarted(const std::vector<std::string>& start, const Road& road,
                       const std::string& version, const std::string& startParameters) {
    ASSERT_EQ(start.size(), 7u);
    EXPECT_EQ(start[0], "started");
    EXPECT_EQ(start[2], "folder=" + road.installDir() + "/GAME");
    EXPECT_EQ(start[3], "exe=" + road.installDir() + "/GAME/ZVRM.exe");
    EXPECT_EQ(start[4], "version=" + version);
    EXPECT_EQ(start[5], "args=1");
    EXPECT_EQ(start[6], "arg1=" + startParameters);
}

// The version record names the version, and the demo game's latest start
// (of count) came from the game run folder with the first server's start
// parameters.
void ExpectRecordAndGameStart(const Road& road, const std::string& version, std::size_t count) {
    EXPECT_EQ(test::ReadFile(road.installDir() + "/microversion.txt"), version);
    auto starts = road.GameStarts(count, 30s);
    ASSERT_EQ(starts.size(), count);
    ExpectGameStarted(starts.back(), road, version, road.StartParameters(0));
}

// The launcher ends within limit, with 0; one that does not end shows where
// it stood.
void ExpectLauncherEnds(Road& road, std::chrono::milliseconds limit) {
    auto code = road.WaitLauncherExit(limit);
    ASSERT_TRUE(code.has_value()) << "the launcher did not end\n" << road.Whereabouts();
    EXPECT_EQ(*code, 0);
}

// Sign in, pick the first server, let the launcher do its work and end.
void PlayTheRoad(Road& road, const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(road.StartLauncher(args));
    ASSERT_TRUE(road.SignIn());
    ASSERT_TRUE(road.PickServer(0));
    ASSERT_NO_FATAL_FAILURE(ExpectLauncherEnds(road, 120s));
}

TEST(Road, FirstInstallFromTheFullPackageThenASecondStartFindsItCurrent) {
    Road road;
    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));

    EXPECT_TRUE(JournalMatches(
        road.Journal(), Join({StartUp(road), kSignInAndServerList, StartOf("1.0.1"),
                              kDownloadedFromFirstAddress, FullPackageInstalledAndStarted()})));
    auto requests = road.ServiceRequests();
    EXPECT_EQ(PathsAndKeys(requests),
              Join({kAccountRequests,
                    {"/version/1.0.1/md5.txt", "/version/1.0.1/ZVRM_64.7z?t", kReport, kReport,
                     kReport, kCloseReport}}));
    EXPECT_EQ(Strs(requests), (Lines{"20", "100", "over", "close"}));
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].value("userid"), "demo");
    EXPECT_EQ(requests[0].value("qeFst"), "1");
    EXPECT_EQ(requests[0].value("qeSys"), "1");
    EXPECT_EQ(requests[1].value("dt"), "pf=9wdemo");
    for (const auto& r : requests) {
        if (r.path == "/vvapi/loadexe_area.ashx") {
            EXPECT_EQ(r.value("uid"), "demo");
            EXPECT_EQ(r.value("v"), "1.0.1");
            EXPECT_EQ(r.value("serverID"), "101");
        }
    }
    ExpectTrailIsJournal(road, requests);

    EXPECT_EQ(Entries(road.installDir()),
              (std::set<std::string>{"1.0.1", "GAME", "ZVRM_log.txt", "microversion.txt"}));
    EXPECT_EQ(FilesBelow(road.installDir() + "/GAME"), kGameFiles);
    EXPECT_EQ(FilesBelow(road.installDir() + "/1.0.1"), kGameFiles);
    ExpectRecordAndGameStart(road, "1.0.1", 1);

    // Second start: the installation is current, nothing is downloaded.
    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));
    EXPECT_TRUE(JournalMatches(
        road.Journal(), Join({StartUp(road, "Init *"),
                              kSignInAndServerList,
                              StartOf("1.0.1"),
                              {"VerStrOK", "Version and file OK, start the game", "Start Game1",
                               "CreateShellExecute", "CLose QUIT"}})));
    requests = road.ServiceRequests();
    EXPECT_EQ(PathsAndKeys(requests),
              Join({kAccountRequests, {"/version/1.0.1/md5.txt", kReport, kCloseReport}}));
    EXPECT_EQ(Strs(requests), (Lines{"over", "close"}));
    ExpectRecordAndGameStart(road, "1.0.1", 2);
}

// With the operator's file lists, files of an installed game that were
// removed or cut short are found at the next start and come back byte for
// byte before the game starts; a changed byte, which keeps the size, only
// "Verify and repair game files" (--repair) finds, and repairs the same way.
TEST(Road, BrokenGameFilesComeBackBeforeTheGameStarts) {
    Road road;
    road.SetLauncherSetting("VARKOTH_FILE_LISTS", "1");
    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));
    ExpectRecordAndGameStart(road, "1.0.1", 1);
    const std::string game = road.installDir() + "/GAME/";
    std::map<std::string, std::string> installed;
    for (const std::string& name : FilesBelow(game))
        installed[name] = test::ReadFile(game + name);
    ASSERT_EQ(installed.size(), kGameFiles.size());
    const std::string removed = "ZVRM_Data/Managed/Assembly-CSharp.dll";
    const std::string cut = "ZVRM_Data/globalgamemanagers";
    // (Not one the manifest's digests check at every start.)
    const std::string changed = "ZVRM_Data/resources.assets";
    ASSERT_TRUE(installed.contains(removed) && installed.contains(cut) &&
                installed.contains(changed));

    fs::remove(game + removed);
    fs::resize_file(game + cut, installed[cut].size() / 2);
    std::string bytes = installed[changed];
    bytes[bytes.size() / 2] ^= 0x20;
    test::WriteFile(game + changed, bytes);
    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));
    const Lines journal = road.Journal();
    const auto has = [&](const std::string& line) {
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    };
    EXPECT_TRUE(has("Repair found 2 of " + std::to_string(installed.size()) + " files broken"));
    EXPECT_TRUE(has("Repair missing " + removed));
    EXPECT_TRUE(has("Repair short " + cut));
    EXPECT_TRUE(has("Repair placed 2 files"));
    EXPECT_FALSE(has("Download Start"));
    EXPECT_EQ(test::ReadFile(game + removed), installed[removed]);
    EXPECT_EQ(test::ReadFile(game + cut), installed[cut]);
    EXPECT_TRUE(test::ReadFile(game + changed) == bytes) << "the changed byte was found";
    ExpectRecordAndGameStart(road, "1.0.1", 2);

    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road, {"--repair"}));
    const Lines verified = road.Journal();
    EXPECT_NE(std::find(verified.begin(), verified.end(), "Repair changed " + changed),
              verified.end());
    EXPECT_NE(std::find(verified.begin(), verified.end(), "Repair placed 1 files"), verified.end());
    for (const auto& [name, content] : installed) {
        EXPECT_TRUE(test::ReadFile(game + name) == content) << name;
        EXPECT_TRUE(test::ReadFile(road.installDir() + "/1.0.1/" + name) == content) << name;
    }
    ExpectRecordAndGameStart(road, "1.0.1", 3);
}

TEST(Road, UpgradeThroughThePatchPackage) {
    Road road;
    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));
    ASSERT_EQ(test::ReadFile(road.installDir() + "/microversion.txt"), "1.0.1");

    ASSERT_TRUE(road.StartServer("1.0.2"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));
    EXPECT_TRUE(JournalMatches(road.Journal(), Join({StartUp(road, "Init *"),
                                                     kSignInAndServerList,
                                                     StartOf("1.0.2"),
                                                     {"QeBaseVer"},
                                                     kDownloadedFromFirstAddress,
                                                     kUnpacked,
                                                     InstalledAndStarted("1.0.2")})));
    auto requests = road.ServiceRequests();
    EXPECT_EQ(PathsAndKeys(requests), Join({kAccountRequests,
                                            {"/version/1.0.2/md5.txt", "/version/1.0.2/ZVRM_s.7z?t",
                                             kReport, kReport, kReport, kCloseReport}}));
    ExpectTrailIsJournal(road, requests);

    // The version folder is gone; the base folder keeps 1.0.1 for the next patch.
    EXPECT_EQ(Entries(road.installDir()),
              (std::set<std::string>{"1.0.1", "GAME", "ZVRM_log.txt", "microversion.txt"}));
    EXPECT_EQ(FilesBelow(road.installDir() + "/GAME"), kGameFiles);
    EXPECT_NE(test::ReadFile(road.installDir() + "/GAME/ZVRM_Data/globalgamemanagers")
                  .find("version=1.0.2"),
              std::string::npos);
    EXPECT_NE(test::ReadFile(road.installDir() + "/1.0.1/ZVRM_Data/globalgamemanagers")
                  .find("version=1.0.1"),
              std::string::npos);
    ExpectRecordAndGameStart(road, "1.0.2", 2);
}

// With the operator's key the upgrade takes the delta package the signed
// list names, never asking for the patch package, and makes 1.0.2 byte for
// byte from the base folder. As in the demo, the primary's is tampered with
// and refused, and the backup's applied.
TEST(Road, SignedUpgradeTakesTheDeltaPackage) {
    Road road;
    road.SetLauncherSetting("VARKOTH_MANIFEST_KEY", DemoPublicKey());
    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));
    ASSERT_TRUE(road.StartServer("1.0.2", {"--tamper", "1"}));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));

    const Lines journal = road.Journal();
    EXPECT_EQ(
        std::count_if(journal.begin(), journal.end(),
                      [](const std::string& line) {
                          return line.starts_with("Check sha256 Error:digest mismatch ZVRM_d.vkd,");
                      }),
        1);
    const auto choice = std::find_if(journal.begin(), journal.end(), [](const std::string& line) {
        return line.starts_with("Delta package ZVRM_d.vkd: ");
    });
    ASSERT_NE(choice, journal.end());
    EXPECT_TRUE(JournalMatches(
        Lines(choice, journal.end()),
        Join({{"Delta package ZVRM_d.vkd: *", "7z Find OK"}, InstalledAndStarted("1.0.2")})));
    Lines packages;
    for (const std::string& path : PathsAndKeys(road.ServiceRequests()))
        if (path.find("/version/1.0.2/") != std::string::npos)
            packages.push_back(path);
    EXPECT_EQ(packages, (Lines{"/version/1.0.2/md5.txt", "/version/1.0.2/sha256.txt",
                               "/version/1.0.2/sha256.txt.sig", "/version/1.0.2/ZVRM_d.vkd?t",
                               "/res/version/1.0.2/sha256.txt", "/res/version/1.0.2/sha256.txt.sig",
                               "/res/version/1.0.2/ZVRM_d.vkd?t"}));
    EXPECT_EQ(test::TreeSnapshot(road.installDir() + "/GAME"),
              test::TreeSnapshot(DemoGame("1.0.2")));
    EXPECT_EQ(test::TreeSnapshot(road.installDir() + "/1.0.1"),
              test::TreeSnapshot(DemoGame("1.0.1")));
    ExpectRecordAndGameStart(road, "1.0.2", 2);
}

TEST(Road, BackupResourceServerTakesOverWhenThePrimaryIsDown) {
    Road road;
    ASSERT_TRUE(road.StartServer("1.0.1", {"--primary-down"}));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));

    // The manifest comes from the primary too: without it the checks are off.
    EXPECT_TRUE(JournalMatches(
        road.Journal(),
        Join({StartUp(road),
              kSignInAndServerList,
              StartOf("1.0.1"),
              {"Download Start", "Begin connect to resource server!",
               "Resources download exceptions, stop downloading!",
               "Address 1 download failed, resource addresshttp://127.0.0.1:*",
               "Begin connect to resource server!", "Connect to the resource server successfully!",
               "Resource status is ok!", "pro 21", "pro 40", "pro 60", "pro 80", "pro over",
               "Download complete, begin 7z2"},
              FullPackageInstalledAndStarted()})));
    auto requests = road.ServiceRequests();
    EXPECT_EQ(PathsAndKeys(requests),
              Join({kAccountRequests,
                    {"/res/version/1.0.1/ZVRM_64.7z?t", kReport, kReport, kReport, kCloseReport}}));
    ExpectTrailIsJournal(road, requests);
    EXPECT_EQ(FilesBelow(road.installDir() + "/GAME"), kGameFiles);
    ExpectRecordAndGameStart(road, "1.0.1", 1);
}

// With the operator's key, each package is checked against the signed list
// of its address before it is unpacked: the primary serves a tampered one,
// which is refused, and the backup's is installed.
TEST(Road, SignedPackagesATamperedOneIsRefusedAndTheBackupsInstalled) {
    Road road;
    road.SetLauncherSetting("VARKOTH_MANIFEST_KEY", DemoPublicKey());
    ASSERT_TRUE(road.StartServer("1.0.1", {"--tamper", "1"}));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));

    Lines downloaded(kDownloadedFromFirstAddress.begin() + 1, kDownloadedFromFirstAddress.end());
    Lines again(downloaded.begin(), downloaded.end() - 1);
    again.push_back("Download complete, begin 7z2");
    EXPECT_TRUE(JournalMatches(
        road.Journal(),
        Join({StartUp(road),
              kSignInAndServerList,
              StartOf("1.0.1"),
              {"Download Start", "Check sha256 list OK"},
              downloaded,
              {"Check sha256 Error:digest mismatch ZVRM_64.7z,resource addresshttp://127.0.0.1:*",
               "Check sha256 list OK"},
              again,
              {"Check sha256 OK"},
              FullPackageInstalledAndStarted()})));
    auto requests = road.ServiceRequests();
    EXPECT_EQ(PathsAndKeys(requests),
              Join({kAccountRequests,
                    {"/version/1.0.1/md5.txt", "/version/1.0.1/sha256.txt",
                     "/version/1.0.1/sha256.txt.sig", "/version/1.0.1/ZVRM_64.7z?t", kReport,
                     kReport, "/res/version/1.0.1/sha256.txt", "/res/version/1.0.1/sha256.txt.sig",
                     "/res/version/1.0.1/ZVRM_64.7z?t", kReport, kCloseReport}}));
    ExpectTrailIsJournal(road, requests);
    EXPECT_EQ(FilesBelow(road.installDir() + "/GAME"), kGameFiles);
    ExpectRecordAndGameStart(road, "1.0.1", 1);
}

TEST(Road, StalledDownloadAnsweredOkRetriesOnTheBackup) {
    Road road;
    ASSERT_TRUE(road.StartServer("1.0.1", {"--stall", "1"}));
    // The watchdog's twenty seconds without a byte pass in two.
    ASSERT_TRUE(road.SpeedUpLauncherClock(10));
    ASSERT_TRUE(road.StartLauncher());
    ASSERT_TRUE(road.SignIn());
    ASSERT_TRUE(road.PickServer(0));
    // Twenty seconds (of the launcher's clock) without a byte: the launcher
    // asks whether to use the backup server; the player answers OK.
    ASSERT_TRUE(road.AnswerMessageBox(90s));
    ASSERT_NO_FATAL_FAILURE(ExpectLauncherEnds(road, 120s));

    Lines journal = road.Journal();
    auto reload = std::find(journal.begin(), journal.end(), "Reload the game thread");
    ASSERT_NE(reload, journal.end()) << ::testing::PrintToString(journal);
    Lines firstRun(journal.begin(), reload);
    Lines secondRun(reload, journal.end());
    EXPECT_TRUE(JournalMatches(
        firstRun,
        Join({StartUp(road),
              kSignInAndServerList,
              StartOf("1.0.1"),
              {"Download Start", "Begin connect to resource server!",
               "Connect to the resource server successfully!", "Resource status is ok!"}})));
    // The retry continues the 3 % the stalled download kept.
    Lines continued = kDownloadedFromFirstAddress;
    continued.insert(continued.begin() + 4, "Resume download from byte *");
    EXPECT_TRUE(JournalMatches(secondRun,
                               Join({{"Reload the game thread", "CleckStartGame", "BaseVer:1.0.1"},
                                     continued,
                                     FullPackageInstalledAndStarted()})));
    auto requests = road.ServiceRequests();
    // The retry starts with the address after the one that stalled.
    EXPECT_EQ(PathsAndKeys(requests),
              Join({kAccountRequests,
                    {"/version/1.0.1/md5.txt", "/version/1.0.1/ZVRM_64.7z?t", kReport,
                     "/res/version/1.0.1/md5.txt", "/res/version/1.0.1/ZVRM_64.7z?t", kReport,
                     kReport, kCloseReport}}));
    EXPECT_EQ(Strs(requests), (Lines{"20", "100", "over", "close"}));
    ExpectTrailIsJournal(road, requests);
    EXPECT_EQ(FilesBelow(road.installDir() + "/GAME"), kGameFiles);
    EXPECT_EQ(FilesBelow(road.installDir() + "/1.0.1"), kGameFiles);
    ExpectRecordAndGameStart(road, "1.0.1", 1);
}

// The run's download file in folder ("<code>_Game<stamp>.dat"); empty when
// there is none yet.
std::string DownloadFileIn(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".dat") {
            return entry.path().string();
        }
    }
    return {};
}

// A package of 32 MiB or more is unpacked while it arrives, its tail fetched
// ahead into the download file. A launcher killed meanwhile keeps the bytes
// that arrived in order: the next start continues from there, and the game
// it installs is the one an uninterrupted start installs.
TEST(Road, KilledWhileALargePackageArrivesTheNextStartContinuesItsInOrderFront) {
    Road road;
    ASSERT_FALSE(LargeDemoPackages().empty()) << "the large package could not be made";
    road.ServePackages(LargeDemoPackages());
    const std::string package = test::ReadFile(LargeDemoPackages() + "/version/1.0.1/ZVRM_64.7z");
    ASSERT_GE(package.size(), 32u << 20);
    // Held to 3 MiB/s, the package takes long enough to be caught midway.
    ASSERT_TRUE(road.StartServer("1.0.1", {"--rate", "3072"}));
    ASSERT_TRUE(road.StartLauncher());
    ASSERT_TRUE(road.SignIn());
    ASSERT_TRUE(road.PickServer(0));

    // Killed once the tail is in the file (it has the package's length) and
    // the kept part names bytes that arrived in order.
    const std::string versionFolder = road.installDir() + "/1.0.1";
    std::string download;
    bool caught = false;
    for (auto end = std::chrono::steady_clock::now() + 90s;
         !caught && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms)) {
        download = DownloadFileIn(versionFolder);
        std::error_code ec;
        if (download.empty() || fs::file_size(download, ec) != package.size()) {
            continue;
        }
        const std::optional<KeptPart> part = ReadKeptPart(download);
        caught = part && part->front.value_or(0) > 0;
    }
    road.KillLauncher();
    ASSERT_TRUE(caught) << ::testing::PrintToString(road.Journal());
    const std::optional<KeptPart> part = ReadKeptPart(download);
    ASSERT_TRUE(part && part->front);
    const std::uint64_t front = *part->front;
    ASSERT_GT(front, 0u);
    ASSERT_LT(front, package.size());
    const std::string kept = test::ReadFile(download);
    ASSERT_EQ(kept.size(), package.size());
    EXPECT_TRUE(kept.compare(0, front, package, 0, front) == 0);

    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));
    Lines continued = kDownloadedFromFirstAddress;
    continued.insert(continued.begin() + 4, "Resume download from byte " + std::to_string(front));
    // (The killed unpacking left the base folder marked.)
    EXPECT_TRUE(JournalMatches(road.Journal(), Join({StartUp(road, "Init *"),
                                                     kSignInAndServerList,
                                                     StartOf("1.0.1"),
                                                     {"Incomplete base 1.0.1"},
                                                     continued,
                                                     FullPackageInstalledAndStarted()})));
    auto requests = road.ServiceRequests();
    EXPECT_EQ(PathsAndKeys(requests),
              Join({kAccountRequests,
                    {"/version/1.0.1/md5.txt", "/version/1.0.1/ZVRM_64.7z?t", kReport, kReport,
                     kReport, kCloseReport}}));
    EXPECT_EQ(Entries(road.installDir()),
              (std::set<std::string>{"1.0.1", "GAME", "ZVRM_log.txt", "microversion.txt"}));
    const auto game = test::TreeSnapshot(LargeDemoGame());
    EXPECT_TRUE(test::TreeSnapshot(road.installDir() + "/GAME") == game);
    EXPECT_TRUE(test::TreeSnapshot(versionFolder) == game);
    ExpectRecordAndGameStart(road, "1.0.1", 1);
}

TEST(Road, ClearingTheCachesRemovesTheInstallationAndTheEngineFolders) {
    Road road;
    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_NO_FATAL_FAILURE(PlayTheRoad(road));
    ASSERT_TRUE(fs::exists(road.installDir() + "/GAME/ZVRM.exe"))
        << ::testing::PrintToString(road.JournalFileLines());

    std::string users = road.engineUserFolder();
    const Lines cleared = {
        "AppData/LocalLow/mirendalgame", "AppData/LocalLow/Unity/mirendalgame_mirendal",
        "AppData/LocalLow/Unity/mirendalgame_Varkoth", "AppData/LocalLow/Unity/WebPlayer/Cache",
        "AppData/Local/Unity/WebPlayer/Cache"};
    for (const auto& folder : cleared) {
        test::WriteFile(users + "/" + folder + "/data.bin", "cache");
    }
    test::WriteFile(users + "/AppData/LocalLow/Unity/other_game/keep.bin", "keep");

    // Signed in, so the close report has an account to go with.
    ASSERT_TRUE(road.StartServer("1.0.1"));
    ASSERT_TRUE(road.StartLauncher());
    ASSERT_TRUE(road.SignIn());
    ASSERT_TRUE(road.ClickClearCaches());
    ASSERT_TRUE(road.AnswerMessageBox(30s));  // "此操作会删除缓存…": OK
    ASSERT_TRUE(road.AnswerMessageBox(30s));  // "清理完成，请重新进入游戏！"
    ASSERT_NO_FATAL_FAILURE(ExpectLauncherEnds(road, 60s));

    // The journal went with the install folder; the lines after the deletion
    // start it afresh.
    EXPECT_TRUE(JournalMatches(
        road.Journal(),
        {"Clear directory completed ：" + road.installDir() + "/", "CLose ClearCache"}));
    EXPECT_EQ(Entries(road.installDir()), (std::set<std::string>{"ZVRM_log.txt"}));
    for (const auto& folder : cleared) {
        EXPECT_FALSE(fs::exists(users + "/" + folder)) << folder;
    }
    EXPECT_TRUE(fs::exists(users + "/AppData/LocalLow/Unity/other_game/keep.bin"));

    auto requests = road.ServiceRequests();
    EXPECT_EQ(PathsAndKeys(requests), Join({kAccountRequests, {kCloseReport}}));
    ASSERT_FALSE(requests.empty());
    Lines trail;
    std::string state = requests.back().value("state");
    for (std::size_t start = 0, bar; (bar = state.find('|', start)) != std::string::npos;
         start = bar + 1) {
        trail.push_back(state.substr(start + 7, bar - start - 7));
    }
    Lines startUp = StartUp(road, "Init *");
    startUp.erase(startUp.begin() + 2);  // the command line stays out of the trail
    EXPECT_TRUE(JournalMatches(
        trail,
        Join({startUp,
              kSignInAndServerList,
              {"Clear directory completed ：" + road.installDir() + "/", "CLose ClearCache"}})));
}

}  // namespace
}  // namespace varkoth::e2e
