// The patch road with a delta package: the version's packages made by
// varkoth-mkpackage (7z patch, delta, signed list), served by a real resource
// server on 127.0.0.1, fetched, applied by the confined unpacker and placed
// for real over a whole base folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "net/test_bytes.h"
#include "platform/base64.h"
#include "signing_key.h"
#include "support/tree_snapshot.h"
#include "update/sources/signed_list.h"
#include "update/update_test_kit.h"

namespace varkoth::test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

namespace fs = std::filesystem;

Files BaseFiles() {
    Files files = GameFiles("7.0.1");
    files["ZVRM_Data/bundle"] = PseudoRandomBytes(256 * 1024);
    return files;
}

// The new version: two files rewritten, a few bytes of the bundle changed
// (what the delta saves on), one file added.
Files NewFiles() {
    Files files = BaseFiles();
    files["ZVRM_Data/level0"] = "level 7.0.16";
    files["ZVRM_Data/Managed/Assembly-CSharp.dll"] = "csharp 7.0.16";
    files["ZVRM_Data/bundle"].replace(100 * 1024, 12, "7.0.16 bytes");
    files["ZVRM_Data/added"] = "added in 7.0.16";
    return files;
}

std::string Tampered(std::string bytes) {
    bytes[bytes.size() / 2] ^= 1;
    return bytes;
}

const std::vector<std::string> kPlaced = {
    "7z Find OK",  "CreateGameRunForder", "Copy Base",          "Write Ver7.0.16",
    "Delete Old ", "Start Game1",         "CreateShellExecute", "CLose QUIT"};

std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// Public, so the cases of the tables below can set up the server.
class DeltaRoadTest : public UpdateRunTest {
  public:
    void SetUp() override {
        UpdateRunTest::SetUp();
        Install("7.0.1", BaseFiles());
        for (const auto& [name, content] : BaseFiles())
            WriteFile(tmp / "old/" + name, content);
        for (const auto& [name, content] : NewFiles())
            WriteFile(tmp / "new/" + name, content);
        std::string error;
        ASSERT_TRUE(mkpackage::WriteKeyFiles(tmp / "keys", keys, &error)) << error;
        const std::vector<std::string> argv = {std::string(VARKOTH_BIN_DIR) + "/varkoth-mkpackage",
                                               "--game",
                                               tmp / "new",
                                               "--previous",
                                               tmp / "old",
                                               "--version",
                                               "7.0.16",
                                               "--out",
                                               tmp / "site",
                                               "--delta",
                                               "--signing-key",
                                               tmp / "keys/signing.key"};
        ASSERT_EQ(LinuxProcesses().SpawnAndWait(argv, tmp.path()), 0);
        launcher->ctx.settings.manifestKey = EncodeBase64(keys.publicKey);
    }

    std::string Site(const std::string& name) const {
        return ReadFile(tmp / "site/version/7.0.16/" + name);
    }
    // What the tool wrote for the version, served below prefix but for
    // the files left out.
    void ServeSite(const std::string& prefix, const std::vector<std::string>& leftOut = {}) {
        for (const auto& entry : fs::directory_iterator(tmp / "site/version/7.0.16")) {
            const std::string name = entry.path().filename();
            if (std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end())
                server.Serve(PackagePath(prefix, name), ReadFile(entry.path()));
        }
    }
    // The signed list without the delta, as the tool writes it without --delta.
    void ServeListWithoutDelta(const std::string& prefix) {
        std::optional<PackageList> list = ParsePackageList(Site("sha256.txt"));
        ASSERT_TRUE(list.has_value());
        list->sha256.erase("ZVRM_d.vkd");
        const std::string text = ComposePackageList("7.0.16", list->sha256);
        server.Serve(PackagePath(prefix, "sha256.txt"), text);
        server.Serve(PackagePath(prefix, "sha256.txt.sig"),
                     EncodeBase64(mkpackage::Sign(keys.seed, text).value_or("")) + "\n");
    }
    // A base file no longer what the base version shipped.
    void TamperBaseFile(const std::string& name) {
        const std::string path = installDir + "7.0.1/" + name;
        WriteFile(path, Tampered(ReadFile(path)));
        WriteFile(tmp / "old/" + name, ReadFile(path));
    }
    void ServeTamperedDelta(const std::string& prefix) {
        server.Serve(PackagePath(prefix, "ZVRM_d.vkd"), Tampered(Site("ZVRM_d.vkd")));
    }
    std::vector<std::string> Fetch(const std::string& prefix, const std::string& package) const {
        return {PackagePath(prefix, "sha256.txt"), PackagePath(prefix, "sha256.txt.sig"),
                PackagePath(prefix, package) + "?t=1"};
    }
    // The game run folder is the new version, byte for byte, and the base
    // folder the old one; nothing of the download is left.
    void ExpectNewVersionInstalled() {
        EXPECT_EQ(TreeSnapshot(installDir + "GAME"), TreeSnapshot(tmp / "new"));
        EXPECT_EQ(TreeSnapshot(installDir + "7.0.1"), TreeSnapshot(tmp / "old"));
        EXPECT_FALSE(Exists("7.0.16"));
        EXPECT_EQ(Read("microversion.txt"), "7.0.16");
        EXPECT_TRUE(fake.dialogs.shown.empty());
    }

    mkpackage::KeyPair keys = mkpackage::NewKeyPair().value_or(mkpackage::KeyPair{});
};

// The delta alone is fetched, and it makes the patch version.
TEST_F(DeltaRoadTest, DeltaInstallsThePatchVersion) {
    ServeSite("a");

    RunUpdate();

    std::uintmax_t changed = 0;
    for (const char* name : {"ZVRM_Data/level0", "ZVRM_Data/Managed/Assembly-CSharp.dll",
                             "ZVRM_Data/bundle", "ZVRM_Data/added"})
        changed += NewFiles()[name].size();
    const std::string choice =
        "Delta package ZVRM_d.vkd: " + std::to_string(Site("ZVRM_d.vkd").size()) + " bytes for " +
        std::to_string(changed) + " bytes of changed files";
    EXPECT_THAT(Journal(),
                ElementsAreArray(Then({"CleckStartGame", "BaseVer:7.0.1", "QeBaseVer",
                                       "Download Start", "Check sha256 list OK",
                                       "Download complete, begin 7z", "Check sha256 OK", choice},
                                      kPlaced)));
    EXPECT_THAT(server.ResourceRequests(), ElementsAreArray(Fetch("a", "ZVRM_d.vkd")));
    ExpectNewVersionInstalled();
    EXPECT_LT(Site("ZVRM_d.vkd").size() * 4, Site("ZVRM_s.7z").size());
}

// Over an installed game the results go straight beside their places in
// GAME/: at the verdict the version folder holds no copy of the base, GAME/
// the results under partial names beside the old files, and the record the
// old version. A game started by then hands the delta to the version
// folder, and the run ends as a patch does with the game running.
TEST_F(DeltaRoadTest, StraightIntoTheGameRunFolder) {
    const std::vector<std::string> placed = {"7z Find OK", "Copy Base", "Write Ver7.0.16",
                                             "Delete Old ", "Start Game1"};
    const std::vector<std::string> gameRunning = {
        "7z Find OK", "The process is executing, unable to copy updates, start the game4242",
        "Start Game0"};
    struct Case {
        const char* name;
        bool gameStartsMeanwhile;
        const std::vector<std::string>& lines;
    };
    for (const Case& c : {Case{"placed", false, placed}, Case{"game", true, gameRunning}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(installDir);
        Install("7.0.1", BaseFiles());
        Install("GAME", BaseFiles());
        WriteFile(installDir + "microversion.txt", "7.0.1");
        ServeSite("a");
        ServeSite("b");
        launcher->ctx.journalTrail = "";
        processes.fake.table.clear();
        std::set<std::string> gameAtVerdict, versionAtVerdict;
        std::string recordAtVerdict;
        processes.onList = [&] {
            std::set<std::string> game = FilesBelow("GAME");
            if (!gameAtVerdict.empty() || game.size() <= BaseFiles().size())
                return;
            gameAtVerdict = std::move(game);
            versionAtVerdict = FilesBelow("7.0.16");
            recordAtVerdict = Read("microversion.txt");
            if (c.gameStartsMeanwhile)
                processes.fake.table = {{4242, "wine64-preload", "ZVRM.exe"}};
        };

        RunUpdate();
        processes.onList = nullptr;

        const std::vector<std::string> journal = Journal();
        const auto from = std::find(journal.begin(), journal.end(), "7z Find OK");
        EXPECT_EQ(
            std::vector<std::string>(
                from, from + std::min<std::ptrdiff_t>(journal.end() - from, std::ssize(c.lines))),
            c.lines);
        EXPECT_EQ(gameAtVerdict.size(), BaseFiles().size() + 4);       // three changed, one added
        EXPECT_THAT(versionAtVerdict, Each(StartsWith("ZVRM_Game")));  // the download alone
        EXPECT_EQ(recordAtVerdict, "7.0.1");
        EXPECT_EQ(TreeSnapshot(installDir + "7.0.1"), TreeSnapshot(tmp / "old"));
        if (c.gameStartsMeanwhile) {
            EXPECT_EQ(TreeSnapshot(installDir + "GAME"), TreeSnapshot(tmp / "old"));
            EXPECT_EQ(TreeSnapshot(installDir + "7.0.16"), TreeSnapshot(tmp / "new"));
            EXPECT_EQ(Read("microversion.txt"), "7.0.1");
            EXPECT_EQ(processes.fake.spawned.back().cwd, installDir + "7.0.16/");
        } else {
            ExpectNewVersionInstalled();
        }
    }
}

// A delta that cannot be used gives way to the 7z patch package, which
// installs the same version.
struct Fallback {
    const char* name;
    std::function<void(DeltaRoadTest&)> setUp;
    std::string why;
    std::function<std::vector<std::string>(const DeltaRoadTest&)> requests;
};
// Named by its case, not its bytes, when gtest prints the parameter.
void PrintTo(const Fallback& fallback, std::ostream* os) {
    *os << fallback.name;
}

class DeltaFallsBack : public DeltaRoadTest, public ::testing::WithParamInterface<Fallback> {};

TEST_P(DeltaFallsBack, ToThePatchPackage) {
    GetParam().setUp(*this);

    RunUpdate();

    const std::vector<std::string> journal = Journal();
    EXPECT_THAT(journal, Contains("Delta package ZVRM_d.vkd failed: " + GetParam().why +
                                  ", the patch package instead"));
    const std::vector<std::string> patchTail =
        Then({"Check sha256 OK", "7z New", "7z DO 0", "7z OK"}, kPlaced);
    ASSERT_GE(journal.size(), patchTail.size());
    EXPECT_EQ(
        std::vector(journal.end() - static_cast<std::ptrdiff_t>(patchTail.size()), journal.end()),
        patchTail);
    EXPECT_THAT(server.ResourceRequests(), ElementsAreArray(GetParam().requests(*this)));
    ExpectNewVersionInstalled();
}

const Fallback kFallbacks[] = {
    Fallback{"TamperedBaseFile",
             [](DeltaRoadTest& t) {
                 t.ServeSite("a");
                 t.TamperBaseFile("ZVRM_Data/bundle");
             },
             "a base file is missing or differs from its listed digest",
             [](const DeltaRoadTest& t) {
                 return Then(t.Fetch("a", "ZVRM_d.vkd"), t.Fetch("a", "ZVRM_s.7z"));
             }},
    Fallback{"DeltaMissingOnBothAddresses",
             [](DeltaRoadTest& t) {
                 t.ServeSite("a", {"ZVRM_d.vkd"});
                 t.ServeSite("b", {"ZVRM_d.vkd"});
             },
             "download failed on both addresses",
             [](const DeltaRoadTest& t) {
                 return Then(Then(t.Fetch("a", "ZVRM_d.vkd"), t.Fetch("b", "ZVRM_d.vkd")),
                             t.Fetch("b", "ZVRM_s.7z"));
             }},
    Fallback{"TamperedDeltaOnBothAddresses",
             [](DeltaRoadTest& t) {
                 for (const char* prefix : {"a", "b"}) {
                     t.ServeSite(prefix);
                     t.ServeTamperedDelta(prefix);
                 }
             },
             "check failed on both addresses",
             [](const DeltaRoadTest& t) {
                 return Then(Then(t.Fetch("a", "ZVRM_d.vkd"), t.Fetch("b", "ZVRM_d.vkd")),
                             t.Fetch("b", "ZVRM_s.7z"));
             }},
};

INSTANTIATE_TEST_SUITE_P(DeltaRoad, DeltaFallsBack, ::testing::ValuesIn(kFallbacks),
                         [](const auto& param) { return std::string(param.param.name); });

// Without signing keys, or with a list that names no delta, the road asks
// for what it asked for before deltas existed, and says the same.
struct NoDelta {
    const char* name;
    bool signedList;
};
void PrintTo(const NoDelta& noDelta, std::ostream* os) {
    *os << noDelta.name;
}

class NoDeltaInTheList : public DeltaRoadTest, public ::testing::WithParamInterface<NoDelta> {};

TEST_P(NoDeltaInTheList, TheRoadIsThePatchRoad) {
    ServeSite("a");
    std::vector<std::string> journal = {"CleckStartGame", "BaseVer:7.0.1", "QeBaseVer",
                                        "Download Start"};
    std::vector<std::string> requests = {PackagePath("a", "ZVRM_s.7z") + "?t=1"};
    if (GetParam().signedList) {
        ServeListWithoutDelta("a");
        journal = Then(journal,
                       {"Check sha256 list OK", "Download complete, begin 7z", "Check sha256 OK"});
        requests = Fetch("a", "ZVRM_s.7z");
    } else {
        launcher->ctx.settings.manifestKey.clear();
        journal.push_back("Download complete, begin 7z");
    }

    RunUpdate();

    EXPECT_THAT(Journal(),
                ElementsAreArray(Then(Then(journal, {"7z New", "7z DO 0", "7z OK"}), kPlaced)));
    EXPECT_THAT(server.ResourceRequests(), ElementsAreArray(requests));
    ExpectNewVersionInstalled();
}

INSTANTIATE_TEST_SUITE_P(DeltaRoad, NoDeltaInTheList,
                         ::testing::Values(NoDelta{"SignedListWithoutDelta", true},
                                           NoDelta{"NoSigningKey", false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace varkoth::test
