// Update runs with a signing key: packages signed with the packaging tool's
// key code, served with their lists by a real resource server on 127.0.0.1,
// downloaded, checked and unpacked for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>

#include "platform/base64.h"
#include "platform/digest.h"
#include "signing_key.h"
#include "update/install/file_list.h"
#include "update/install/version_record.h"
#include "update/sources/signed_list.h"
#include "update/update_test_kit.h"

namespace varkoth::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const char kCheckFailed[] = "检测文件错误！是否确定重新下载？";

mkpackage::KeyPair NewKeys() {
    std::optional<mkpackage::KeyPair> keys = mkpackage::NewKeyPair();
    EXPECT_TRUE(keys.has_value());
    return keys.value_or(mkpackage::KeyPair{});
}

std::string Sha256(const std::string& bytes) {
    Digest digest(DigestKind::kSha256);
    digest.Update(bytes);
    return digest.HexDigest();
}

// Public, so the cases of the table below can set up the server.
class SignedUpdateTest : public UpdateRunTest {
  public:
    void SetUp() override {
        UpdateRunTest::SetUp();
        launcher->ctx.settings.manifestKey = EncodeBase64(keys.publicKey);
        package = Make7z(tmp.path(), GameFiles("7.0.16"));
    }

    // What a resource address serves for version 7.0.16: the package, and
    // the list naming it with listed's digest, signed by signer.
    void ServeSigned(const std::string& prefix, const std::string& name, const std::string& served,
                     const std::string& listed, const mkpackage::KeyPair& signer,
                     const std::string& version = "7.0.16") {
        server.Serve(PackagePath(prefix, name), served);
        const std::string list = ComposePackageList(version, {{name, Sha256(listed)}});
        server.Serve(PackagePath(prefix, "sha256.txt"), list);
        ServeSignature(prefix, list, signer);
    }
    void Serve(const std::string& prefix, const std::string& name, const std::string& body) {
        server.Serve(PackagePath(prefix, name), body);
    }
    void ServeSignature(const std::string& prefix, const std::string& list,
                        const mkpackage::KeyPair& signer) {
        server.Serve(PackagePath(prefix, "sha256.txt.sig"),
                     EncodeBase64(mkpackage::Sign(signer.seed, list).value_or("")) + "\n");
    }
    std::vector<std::string> Requested(const std::string& prefix, const std::string& name) const {
        return {PackagePath(prefix, "sha256.txt"), PackagePath(prefix, "sha256.txt.sig"),
                PackagePath(prefix, name) + "?t=1"};
    }

    mkpackage::KeyPair keys = NewKeys();
    mkpackage::KeyPair otherKeys = NewKeys();
    std::string package;
};

const std::vector<std::string> kInstalled = {"7z New",
                                             "7z DO 0",
                                             "7z OK",
                                             "7z Find OK",
                                             "CreateBaseForder",
                                             "Write BaseV 7.0.1",
                                             "CreateGameRunForder",
                                             "Copy Base",
                                             "Write Ver7.0.16",
                                             "Delete Old ",
                                             "Start Game1",
                                             "CreateShellExecute",
                                             "CLose QUIT"};

std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// Signed with the key the launcher knows: the list and its signature come
// from the package's own address before the package, and the package's
// digest, taken while it was written, matches before it is unpacked.
TEST_F(SignedUpdateTest, SignedPackageRoundTrip) {
    launcher->ctx.sysSuffix = "_64";
    ServeSigned("a", "ZVRM_64.7z", package, package, keys);

    RunUpdate();

    EXPECT_THAT(Journal(), ElementsAreArray(Then({"CleckStartGame", "BaseVer:7.0.1",
                                                  "Download Start", "Check sha256 list OK",
                                                  "Download complete, begin 7z", "Check sha256 OK"},
                                                 kInstalled)));
    EXPECT_THAT(server.ResourceRequests(), ElementsAreArray(Requested("a", "ZVRM_64.7z")));
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
}

// With signing on, a package's file list is kept only when the signed list
// names it with its digest, as it names the packages.
TEST_F(SignedUpdateTest, AFileListIsKeptOnlyWhenTheSignedListNamesIt) {
    launcher->ctx.settings.fileLists = true;
    const std::string fileList =
        ComposeFileList("7.0.16", {{"ZVRM.exe", 14, *Sha256FromHex(std::string(64, '0'))}});
    struct Case {
        const char* name;
        std::map<std::string, std::string> signedDigests;  // besides the package's
        std::string line;  // the journal's word; empty: the list is kept
    };
    const Case cases[] = {
        {"named", {{"ZVRM_files.txt", Sha256(fileList)}}, ""},
        {"another digest",
         {{"ZVRM_files.txt", Sha256("other")}},
         "Repair list Error:ZVRM_files.txt digest mismatch"},
        {"not named", {}, "Repair list Error:ZVRM_files.txt not listed ZVRM_files.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(installDir);
        std::filesystem::create_directories(installDir);
        launcher->ctx.journalTrail = "";
        std::map<std::string, std::string> digests = c.signedDigests;
        digests["ZVRM.7z"] = Sha256(package);
        const std::string list = ComposePackageList("7.0.16", digests);
        for (const char* prefix : {"a", "b"}) {
            Serve(prefix, "ZVRM.7z", package);
            Serve(prefix, "ZVRM_files.txt", fileList);
            Serve(prefix, "sha256.txt", list);
            ServeSignature(prefix, list, keys);
        }

        RunUpdate();

        EXPECT_EQ(Read("microversion.txt"), "7.0.16");
        const std::vector<std::string> journal = Journal();
        if (c.line.empty()) {
            EXPECT_EQ(Read(kInstalledListName), fileList);
        } else {
            EXPECT_FALSE(Exists(kInstalledListName));
            EXPECT_THAT(journal, ::testing::Contains(c.line));
        }
    }
}

// While the operator changes keys the launcher knows both; a list signed by
// either passes.
TEST_F(SignedUpdateTest, EitherOfTwoKeysSigns) {
    launcher->ctx.settings.manifestKey =
        EncodeBase64(otherKeys.publicKey) + "," + EncodeBase64(keys.publicKey);
    ServeSigned("a", "ZVRM.7z", package, package, keys);

    RunUpdate();

    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
    EXPECT_THAT(server.ResourceRequests(), ElementsAreArray(Requested("a", "ZVRM.7z")));
}

// A list or package that fails on the primary address counts as a failed
// download there: the backup's is checked in turn, and installed.
struct Refusal {
    const char* name;
    std::function<void(SignedUpdateTest&)> servePrimary;
    std::string failure;  // after "Check sha256 Error:"
    bool listPassed;      // the primary's list passed; its package failed
};
// Named by its case, not its bytes, when gtest prints the parameter.
void PrintTo(const Refusal& refusal, std::ostream* os) {
    *os << refusal.name;
}

class RefusedOnThePrimary : public SignedUpdateTest,
                            public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedOnThePrimary, TheBackupsSignedPackageIsInstalled) {
    GetParam().servePrimary(*this);
    ServeSigned("b", "ZVRM.7z", package, package, keys);

    RunUpdate();

    const std::string refusal =
        "Check sha256 Error:" + GetParam().failure + ",resource address" + server.Address("a");
    std::vector<std::string> primary = {"CleckStartGame", "BaseVer:7.0.1", "Download Start"};
    if (GetParam().listPassed)
        primary = Then(primary, {"Check sha256 list OK", "Download complete, begin 7z"});
    EXPECT_THAT(Journal(), ElementsAreArray(Then(
                               Then(primary, {refusal, "Check sha256 list OK",
                                              "Download complete, begin 7z2", "Check sha256 OK"}),
                               kInstalled)));
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.16");
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
    EXPECT_TRUE(fake.dialogs.shown.empty());
}

std::string Tampered(std::string bytes) {
    bytes[bytes.size() / 2] ^= 1;
    return bytes;
}

const Refusal kRefusals[] = {
    Refusal{"TamperedPackage",
            [](SignedUpdateTest& t) {
                t.ServeSigned("a", "ZVRM.7z", Tampered(t.package), t.package, t.keys);
            },
            "digest mismatch ZVRM.7z", true},
    Refusal{"TamperedList",
            [](SignedUpdateTest& t) {
                t.ServeSigned("a", "ZVRM.7z", Tampered(t.package), t.package, t.keys);
                const std::string forged =
                    ComposePackageList("7.0.16", {{"ZVRM.7z", Sha256(Tampered(t.package))}});
                t.Serve("a", "sha256.txt", forged);
            },
            "bad signature", false},
    Refusal{"SignedByAnotherKey",
            [](SignedUpdateTest& t) {
                t.ServeSigned("a", "ZVRM.7z", t.package, t.package, t.otherKeys);
            },
            "bad signature", false},
    Refusal{"ListOfAnotherVersion",
            [](SignedUpdateTest& t) {
                t.ServeSigned("a", "ZVRM.7z", t.package, t.package, t.keys, "7.0.15");
            },
            "list for version 7.0.15", false},
    Refusal{"PackageNotListed",
            [](SignedUpdateTest& t) {
                t.ServeSigned("a", "ZVRM_64.7z", t.package, t.package, t.keys);
                t.Serve("a", "ZVRM.7z", t.package);
            },
            "not listed ZVRM.7z", false},
    Refusal{"NoListOnTheServer", [](SignedUpdateTest& t) { t.Serve("a", "ZVRM.7z", t.package); },
            "no list", false},
    Refusal{"NoSignature",
            [](SignedUpdateTest& t) {
                t.Serve("a", "ZVRM.7z", t.package);
                t.Serve("a", "sha256.txt",
                        ComposePackageList("7.0.16", {{"ZVRM.7z", Sha256(t.package)}}));
            },
            "no signature", false},
    Refusal{"OversizedList",
            [](SignedUpdateTest& t) {
                const std::string huge = "version 7.0.16\n" + std::string(kPackageListLimit, 'x');
                t.Serve("a", "sha256.txt", huge);
                t.ServeSignature("a", huge, t.keys);
            },
            "no list", false},
};

INSTANTIATE_TEST_SUITE_P(SignedUpdate, RefusedOnThePrimary, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

// Refused on both addresses: nothing is unpacked, the installed game and its
// record stay, and the player is asked as for a package that fails its MD5.
TEST_F(SignedUpdateTest, RefusedOnBothAddressesKeepsTheInstalledGame) {
    Install("GAME", GameFiles("7.0.15"));
    WriteFile(installDir + "microversion.txt", "7.0.15");
    ServeSigned("a", "ZVRM.7z", Tampered(package), package, keys);
    ServeSigned("b", "ZVRM.7z", Tampered(package), package, keys);

    RunUpdate();

    const std::string mismatch = "Check sha256 Error:digest mismatch ZVRM.7z,resource address";
    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                                       "Check sha256 list OK", "Download complete, begin 7z",
                                       mismatch + server.Address("a"), "Check sha256 list OK",
                                       "Download complete, begin 7z2",
                                       mismatch + server.Address("b"), "CLose showLoadErr"));
    ASSERT_EQ(fake.dialogs.shown.size(), 1u);
    EXPECT_EQ(fake.dialogs.shown[0].text, kCheckFailed);
    EXPECT_EQ(Read("GAME/ZVRM_Data/level0"), "level 7.0.15");
    EXPECT_EQ(Read("microversion.txt"), "7.0.15");
    // The refused package stays for inspection, never unpacked.
    EXPECT_EQ(FilesBelow("7.0.16"), (std::set<std::string>{"ZVRM_Game20261212093015.dat"}));
    EXPECT_FALSE(fake.ui.HasTimer(1));
    EXPECT_TRUE(processes.fake.spawned.empty());
}

// Clearing the caches while the list or the package arrives ends the run
// without a word: nothing stopped halfway is judged.
class ClearedCachesTest : public SignedUpdateTest {
  protected:
    // The count-th body served (list, signature, package) is stopped halfway
    // by the player clearing the caches.
    void ClearCachesDuring(int count) {
        server.OnMidway([this, count] {
            if (count > 1)
                ClearCachesDuring(count - 1);
            else
                launcher->ctx.cachesCleared = true;
        });
    }
    void ExpectQuietEnd(const std::vector<std::string>& journal) {
        EXPECT_EQ(Journal(), journal);
        EXPECT_TRUE(fake.dialogs.shown.empty());
        EXPECT_FALSE(fake.ui.HasTimer(1));
        EXPECT_FALSE(Exists("GAME"));
    }
};

TEST_F(ClearedCachesTest, DuringTheList) {
    ServeSigned("a", "ZVRM.7z", package, package, keys);
    ClearCachesDuring(1);
    RunUpdate();
    ExpectQuietEnd({"CleckStartGame", "BaseVer:7.0.1", "Download Start"});
}

TEST_F(ClearedCachesTest, DuringThePackage) {
    Files files = GameFiles("7.0.16");
    files["ZVRM_Data/payload"] = PseudoRandomBytes(400 * 1024);
    package = Make7z(tmp.path(), files);
    ServeSigned("a", "ZVRM.7z", package, package, keys);
    ClearCachesDuring(3);
    RunUpdate();
    ExpectQuietEnd({"CleckStartGame", "BaseVer:7.0.1", "Download Start", "Check sha256 list OK",
                    "Download complete, begin 7z"});
}

// A key setting that holds no usable key refuses before any request.
TEST_F(SignedUpdateTest, UnusableKeySettingRefusesEveryPackage) {
    launcher->ctx.settings.manifestKey = EncodeBase64(keys.publicKey) + ",mistyped";
    ServeSigned("a", "ZVRM.7z", package, package, keys);

    RunUpdate();

    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                                       "Check sha256 Error:bad key setting", "CLose showLoadErr"));
    EXPECT_TRUE(server.ResourceRequests().empty());
    ASSERT_EQ(fake.dialogs.shown.size(), 1u);
    EXPECT_EQ(fake.dialogs.shown[0].text, kCheckFailed);
    EXPECT_FALSE(Exists("GAME"));
}

}  // namespace
}  // namespace varkoth::test
