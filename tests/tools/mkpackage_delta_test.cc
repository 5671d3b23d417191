// The packaging tool's delta package: written beside the patch package with
// --delta, named in md5.txt and in the signed list the launcher reads, and
// rebuilding the patch's files from the base version in the unpacker.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "archive/apply_delta_package.h"
#include "platform/file_digest.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "tools/mkpackage_tool.h"
#include "update/sources/signed_list.h"

namespace varkoth {
namespace {

using test::ReadFile;
using test::RunMkPackage;
using test::TempDir;
using test::TreeSnapshot;
using test::WriteFile;

// Both versions write the same ZVRM.exe and the same 5000-row table, except for the version string
// placed in its middle; version strings of equal length keep the table's size unchanged.
void LayOut(const std::string& folder, const std::string& version) {
    WriteFile(folder + "/ZVRM.exe", "the game");
    std::string table;
    for (int row = 0; row < 5000; ++row)
        table += std::to_string(row) + ",row " + std::to_string(row * 37 % 1009) + "\n";
    table.replace(table.size() / 2, version.size(), version);
    WriteFile(folder + "/ZVRM_Data/table.csv", table);
    WriteFile(folder + "/ZVRM_Data/version.txt", version);
}

TEST(MkPackageDeltaTest, DeltaPackageIsListedSignedAndRebuildsThePatch) {
    TempDir dir;
    LayOut(dir / "old", "1.0.1");
    LayOut(dir / "new", "1.0.2");
    WriteFile(dir / "new/ZVRM_Data/added.bin", "new file");
    std::string errors;
    ASSERT_EQ(RunMkPackage({"keygen", "--out", dir / "keys"}, &errors), 0) << errors;
    ASSERT_EQ(
        RunMkPackage({"--game", dir / "new", "--previous", dir / "old", "--version", "1.0.2",
                      "--out", dir / "site", "--delta", "--signing-key", dir / "keys/signing.key"},
                     &errors),
        0)
        << errors;
    const std::string target = dir / "site/version/1.0.2";
    const std::string delta = target + "/ZVRM_d.vkd";
    // md5.txt must list the delta's MD5, and the signed list must verify with the public key and
    // give ZVRM_d.vkd's SHA-256.
    EXPECT_NE(ReadFile(target + "/md5.txt").find(FileMd5(delta)), std::string::npos);
    const auto keys = ParseListKeys(ReadFile(dir / "keys/signing.pub"));
    ASSERT_TRUE(keys.has_value());
    const ListVerdict verdict =
        JudgeSignedList(ReadFile(target + "/sha256.txt"), ReadFile(target + "/sha256.txt.sig"),
                        *keys, "1.0.2", "ZVRM_d.vkd");
    ASSERT_TRUE(verdict.ok()) << verdict.failure;
    EXPECT_EQ(verdict.sha256, FileDigest(delta, DigestKind::kSha256));

    ExtractOptions options;
    // Applying the delta to the old tree must give the new tree without ZVRM.exe, which is the
    // same in both versions: the applied tree holds only changed or added files.
    ASSERT_EQ(ApplyDeltaPackage(dir / "applied", dir / "old", delta, options), 0);
    auto changed = TreeSnapshot(dir / "new");
    changed.erase("ZVRM.exe");
    EXPECT_EQ(TreeSnapshot(dir / "applied"), changed);

    // Without --delta the stale delta goes, as it no longer matches md5.txt;
    // a delta needs a base version.
    ASSERT_EQ(RunMkPackage({"--game", dir / "new", "--previous", dir / "old", "--version", "1.0.2",
                            "--out", dir / "site"},
                           &errors),
              0)
        << errors;
    EXPECT_FALSE(std::filesystem::exists(delta));
    // --delta without --previous must exit non-zero, with an error that names the missing option.
    EXPECT_NE(RunMkPackage(
                  {"--game", dir / "new", "--version", "1.0.2", "--out", dir / "site", "--delta"},
                  &errors),
              0);
    EXPECT_NE(errors.find("--previous"), std::string::npos);
}

}  // namespace
}  // namespace varkoth
