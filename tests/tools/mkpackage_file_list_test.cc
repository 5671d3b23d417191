// The packaging tool's file lists and solid blocks: the lists read by the
// launcher's own parser, vouched for by md5.txt and the signed list, the
// 64-bit one only where it differs, and full packages cut into blocks of a
// bounded size.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/seven_zip_layout.h"
#include "platform/digest.h"
#include "platform/file_digest.h"
#include "support/noise.h"
#include "support/temp_dir.h"
#include "tools/mkpackage_tool.h"
#include "update/install/file_list.h"
#include "update/sources/md5_manifest.h"
#include "update/sources/signed_list.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::Noise;
using test::ReadFile;
using test::RunMkPackage;
using test::TempDir;
using test::WriteFile;

// A game of 14 files, 5 MiB of data that does not pack: the executable, an
// empty file, and twelve files of 100 KiB to 800 KiB in nested folders.
void LayOutGame(const std::string& root) {
    WriteFile(root + "/ZVRM.exe", "MZ" + Noise(5000, 1));
    WriteFile(root + "/ZVRM_Data/empty.cfg", "");
    for (unsigned i = 0; i < 12; ++i)
        WriteFile(root + "/ZVRM_Data/" + (i % 2 ? "Managed/lib" : "StreamingAssets/asset ") +
                      std::to_string(i),
                  Noise((100 + 700 * (i % 3) / 2) << 10, i + 2));
}

std::optional<SevenZipContents> ContentsOf(const std::string& path) {
    const std::string package = ReadFile(path);
    const auto header = EndHeaderRange(std::string_view(package).substr(0, 32), package.size());
    const auto tail =
        header ? TailRange(std::string_view(package).substr(header->begin, header->size()), *header,
                           package.size())
               : std::nullopt;
    if (!tail)
        return std::nullopt;
    return SevenZipContentsOf(std::string_view(package).substr(tail->begin), tail->begin, *header);
}

TEST(MkPackageFileListTest, ListsEveryFileAndEachPackageIsVouchedFor) {
    TempDir dir;
    LayOutGame(dir / "game");
    std::string errors;
    ASSERT_EQ(RunMkPackage({"keygen", "--out", dir / "keys"}, &errors), 0) << errors;
    ASSERT_EQ(RunMkPackage({"--game", dir / "game", "--version", "1.0.2", "--out", dir / "site",
                            "--level", "0", "--signing-key", dir / "keys/signing.key"},
                           &errors),
              0)
        << errors;
    const std::string base = dir / "site/version/1.0.2/";
    std::string why;
    const auto list = ReadFileList(base + "ZVRM_files.txt", &why);
    ASSERT_TRUE(list) << why;
    EXPECT_EQ(list->version, "1.0.2");
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "game"))
        if (entry.is_regular_file())
            names.push_back(fs::relative(entry.path(), dir / "game").string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(list->files.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ListedFile& file = list->files[i];
        EXPECT_EQ(file.name, names[i]);
        EXPECT_EQ(file.size, fs::file_size(dir / ("game/" + names[i])));
        EXPECT_EQ(Sha256FromHex(FileDigest(dir / ("game/" + names[i]), DigestKind::kSha256)),
                  file.sha256)
            << file.name;
    }
    // The same files in the 64-bit package: no list of its own.
    EXPECT_FALSE(fs::exists(base + "ZVRM_64_files.txt"));

    // md5.txt holds the list's MD5 beside the packages', and the launcher's
    // reading of it still accepts the packages; sha256.txt names the list.
    const Manifest manifest = ParseManifest(ReadFile(base + "md5.txt"), "1.0.2");
    EXPECT_TRUE(PackageDigestsContain(manifest.packageDigests, FileMd5(base + "ZVRM_files.txt")));
    EXPECT_TRUE(CheckPackageMd5(base + "ZVRM.7z", manifest.packageDigests));
    EXPECT_TRUE(CheckPackageMd5(base + "ZVRM_s.7z", manifest.packageDigests));
    const auto keys = ParseListKeys(ReadFile(dir / "keys/signing.pub"));
    ASSERT_TRUE(keys);
    const ListVerdict verdict =
        JudgeSignedList(ReadFile(base + "sha256.txt"), ReadFile(base + "sha256.txt.sig"), *keys,
                        "1.0.2", "ZVRM_files.txt");
    ASSERT_TRUE(verdict.ok()) << verdict.failure;
    EXPECT_EQ(verdict.sha256, FileDigest(base + "ZVRM_files.txt", DigestKind::kSha256));

    // A 64-bit folder of other files gets its own list; packed again
    // without it, that list goes.
    fs::copy(dir / "game", dir / "game64", fs::copy_options::recursive);
    WriteFile(dir / "game64/ZVRM_Data/Managed/lib1", "64-bit code");
    ASSERT_EQ(RunMkPackage({"--game", dir / "game", "--game64", dir / "game64", "--version",
                            "1.0.2", "--out", dir / "site", "--level", "0"},
                           &errors),
              0)
        << errors;
    const auto list64 = ReadFileList(base + "ZVRM_64_files.txt", &why);
    ASSERT_TRUE(list64) << why;
    EXPECT_EQ(list64->files.size(), list->files.size());
    EXPECT_NE(list64->files, list->files);
    EXPECT_TRUE(
        PackageDigestsContain(ParseManifest(ReadFile(base + "md5.txt"), "1.0.2").packageDigests,
                              FileMd5(base + "ZVRM_64_files.txt")));
    ASSERT_EQ(RunMkPackage({"--game", dir / "game", "--version", "1.0.2", "--out", dir / "site",
                            "--level", "0"},
                           &errors),
              0)
        << errors;
    EXPECT_FALSE(fs::exists(base + "ZVRM_64_files.txt"));
}

TEST(MkPackageFileListTest, SolidBlocksHoldNoMoreThanTheirSizeButOneFile) {
    TempDir dir;
    LayOutGame(dir / "game");
    std::string errors;
    struct Case {
        const char* block;
        std::size_t fewestFolders;
    };
    // 1 MiB blocks of 5 MiB: at least five; 0 leaves one block.
    for (const Case c : {Case{"1", 5}, Case{"0", 1}, Case{"32", 1}}) {
        SCOPED_TRACE(c.block);
        ASSERT_EQ(RunMkPackage({"--game", dir / "game", "--version", "1.0.2", "--out", dir / "site",
                                "--level", "1", "--solid-block", c.block},
                               &errors),
                  0)
            << errors;
        for (const char* package : {"ZVRM.7z", "ZVRM_64.7z"}) {
            const auto contents = ContentsOf(dir / ("site/version/1.0.2/" + std::string(package)));
            ASSERT_TRUE(contents);
            EXPECT_GE(contents->folders.size(), c.fewestFolders);
            if (c.fewestFolders == 1) {
                EXPECT_EQ(contents->folders.size(), 1u);
                continue;
            }
            // A block over the size holds one file alone (7-Zip never
            // splits a file).
            for (std::size_t f = 0; f < contents->folders.size(); ++f) {
                const std::uint64_t first = contents->folders[f].firstEntry;
                const std::uint64_t end = f + 1 < contents->folders.size()
                                              ? contents->folders[f + 1].firstEntry
                                              : contents->withData.size();
                std::size_t files = 0;
                for (std::uint64_t e = first; e < end; ++e)
                    files += contents->withData[e] ? 1 : 0;
                EXPECT_TRUE(contents->folders[f].unpackSize <= (1u << 20) || files == 1)
                    << "folder " << f << ": " << contents->folders[f].unpackSize << " bytes, "
                    << files << " files";
            }
        }
    }
    EXPECT_NE(RunMkPackage({"--game", dir / "game", "--version", "1", "--out", dir / "o",
                            "--solid-block", "-1"},
                           &errors),
              0);
    EXPECT_NE(errors.find("--solid-block"), std::string::npos) << errors;
}

}  // namespace
}  // namespace varkoth
