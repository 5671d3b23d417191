// The packaging tool: which files a patch holds, the manifest text, and real
// 7z packages made with 7zz and read back with libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/extract_package.h"
#include "package_plan.h"
#include "platform/file_digest.h"
#include "seven_zip.h"
#include "support/temp_dir.h"
#include "update/sources/md5_manifest.h"
#include "update/sources/signed_list.h"

namespace varkoth::mkpackage {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// One archive entry as read back; a name looked up with operator[] that the archive lacks yields
// this default, empty content and mode 0, so a failed lookup shows as a mismatch rather than a
// crash.
struct Entry {
    std::string content;
    unsigned mode = 0;
};

// Every file entry of a 7z archive with its bytes and permission bits.
std::map<std::string, Entry> ReadArchive(const std::string& path) {
    // An archive that cannot be opened gives the same empty map as one with no files; the
    // base-version test's emptiness check accepts either.
    std::map<std::string, Entry> entries;
    archive* a = archive_read_new();
    // Only the 7z reader is enabled, so the packages are read as 7z and nothing else.
    archive_read_support_format_7zip(a);
    if (archive_read_open_filename(a, path.c_str(), 10240) != ARCHIVE_OK) {
        archive_read_free(a);
        return entries;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        // Directories and other non-regular entries are skipped, so the count can be compared with
        // ListFiles' file names.
        if (archive_entry_filetype(entry) != AE_IFREG) {
            continue;
        }
        Entry e;
        // Only the permission bits are kept; the packing test checks the three execute bits of
        // ZVRM.exe.
        e.mode = archive_entry_perm(entry);
        char buf[8192];
        la_ssize_t n = 0;
        // Reads 8 KiB at a time until archive_read_data returns 0 at the entry's end or a negative
        // value on error; on error the content holds what arrived so far.
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) {
            e.content.append(buf, static_cast<std::size_t>(n));
        }
        // Keyed by the stored path, so the tests look files up with forward slashes exactly as
        // packed.
        entries[archive_entry_pathname(entry)] = e;
    }
    archive_read_free(a);
    return entries;
}

// Five files, two of which carry the version: between 1.0.1 and 1.0.2 only globalgamemanagers and
// Assembly-CSharp.dll differ. The executable gets mode 0755, and the asset name with a space,
// brackets and a star checks that names are packed literally.
void LayOutGame(const TempDir& dir, const std::string& folder, const std::string& version) {
    WriteFile(dir / (folder + "/ZVRM.exe"), "#!/bin/sh\necho game\n");
    ::chmod((dir / (folder + "/ZVRM.exe")).c_str(), 0755);
    WriteFile(dir / (folder + "/ZVRM_Data/globalgamemanagers"), "version=" + version);
    WriteFile(dir / (folder + "/ZVRM_Data/Managed/Assembly-CSharp.dll"), "code " + version);
    WriteFile(dir / (folder + "/ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll"), "firstpass");
    WriteFile(dir / (folder + "/ZVRM_Data/level 1 [*].assets"), "same in both");
}

// Runs a program; its exit status, with what it wrote to its outputs.
int RunProgram(std::vector<std::string> all, std::string* output, std::string* errors) {
    // The pointers refer into all, which is held by value, so they stay valid through
    // g_spawn_sync; argv needs a terminating null.
    std::vector<gchar*> argv;
    for (auto& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    // G_SPAWN_SEARCH_PATH lets "sh" be found on PATH; if the spawn itself fails, -1 is returned
    // and output and errors are left unchanged.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      &err, &status, nullptr)) {
        return -1;
    }
    *output = out != nullptr ? out : "";
    *errors = err != nullptr ? err : "";
    g_free(out);
    g_free(err);
    // A child killed by a signal also gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunTool(const std::vector<std::string>& args, std::string* errors) {
    // The tool built alongside the tests; its standard output is discarded and only standard error
    // is returned to the caller.
    std::vector<std::string> all = {std::string(VARKOTH_BIN_DIR) + "/varkoth-mkpackage"};
    all.insert(all.end(), args.begin(), args.end());
    std::string output;
    return RunProgram(all, &output, errors);
}

TEST(MkPackageTest, PatchHoldsNewAndChangedFilesOnly) {
    TempDir dir;
    LayOutGame(dir, "old", "1.0.1");
    LayOutGame(dir, "new", "1.0.2");
    WriteFile(dir / "new/ZVRM_Data/added.bin", "new file");
    WriteFile(dir / "old/ZVRM_Data/removed.bin", "gone");
    // Expected names in byte order ('M' sorts before 'a', which sorts before 'g'); removed.bin
    // exists only in old and is absent, so a patch lists new and changed files and never
    // deletions.
    auto files = ListFiles(dir / "new", nullptr);
    EXPECT_EQ(ChangedFiles(dir / "new", dir / "old", files),
              (std::vector<std::string>{"ZVRM_Data/Managed/Assembly-CSharp.dll",
                                        "ZVRM_Data/added.bin", "ZVRM_Data/globalgamemanagers"}));
    // Same size, other bytes.
    WriteFile(dir / "a", "abcd");
    // Equal sizes and a different last byte, so the comparison must look at content, not length.
    WriteFile(dir / "b", "abce");
    EXPECT_FALSE(SameBytes(dir / "a", dir / "b"));
    EXPECT_TRUE(SameBytes(dir / "a", dir / "a"));
}

TEST(MkPackageTest, ManifestHasMarkerVersionFileListAndPackageDigests) {
    std::vector<CheckedFile> files = {{"ZVRM.exe", "aa", "bb"},
                                      {"ZVRM_Data\\Managed\\Assembly-CSharp.dll", "cc", "dd"}};
    // Marker, version, then name:digest,digest entries joined by '|', then package digests joined
    // by ','; backslashes in names are kept as given.
    EXPECT_EQ(ComposeManifest("1.0.2", files, {"d1", "d2", "d3"}),
              "ttver#1.0.2#ZVRM.exe:aa,bb|ZVRM_Data\\Managed\\Assembly-CSharp.dll:cc,dd#d1,d2,d3");
    // A file that cannot be read gives an empty MD5 string rather than an error.
    EXPECT_EQ(FileMd5("/nonexistent/file"), "");
    TempDir dir;
    WriteFile(dir / "abc", "abc");
    EXPECT_EQ(FileMd5(dir / "abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MkPackageTest, PacksNamesLiterallyAndKeepsTheExecutableBit) {
    TempDir dir;
    LayOutGame(dir, "game", "1.0.1");
    auto files = ListFiles(dir / "game", nullptr);
    SevenZipResult packed = PackFiles(dir / "out.7z", dir / "game", files, 0);
    ASSERT_TRUE(packed.ok) << packed.message;
    auto entries = ReadArchive(dir / "out.7z");
    ASSERT_EQ(entries.size(), files.size());
    // A space, brackets and a star in the name come back unchanged, so the packer passes names
    // without wildcard expansion.
    EXPECT_EQ(entries["ZVRM_Data/level 1 [*].assets"].content, "same in both");
    EXPECT_EQ(entries["ZVRM.exe"].mode & 0111, 0111u);
    // Packing again replaces the archive instead of adding to it.
    packed = PackFiles(dir / "out.7z", dir / "game", {"ZVRM.exe"}, 0);
    ASSERT_TRUE(packed.ok) << packed.message;
    EXPECT_EQ(ReadArchive(dir / "out.7z").size(), 1u);
    // A failed pack leaves no archive behind.
    SevenZipResult missing = PackFiles(dir / "bad.7z", dir / "game", {"no such file"}, 0);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.7z"));
}

TEST(MkPackageTest, ToolLaysOutTheVersionFolderAsTheResourceServerServesIt) {
    TempDir dir;
    LayOutGame(dir, "old", "1.0.1");
    LayOutGame(dir, "new", "1.0.2");
    std::string errors;
    ASSERT_EQ(RunTool({"--game", dir / "new", "--previous", dir / "old", "--version", "1.0.2",
                       "--out", dir / "site", "--level", "0"},
                      &errors),
              0)
        << errors;
    std::string base = dir / "site/version/1.0.2/";
    // With no 64-bit folder given, both full packages hold the same five files.
    EXPECT_EQ(ReadArchive(base + "ZVRM.7z").size(), 5u);
    EXPECT_EQ(ReadArchive(base + "ZVRM_64.7z").size(), 5u);
    auto patch = ReadArchive(base + "ZVRM_s.7z");
    // The two files whose content holds the version are the only ones that changed.
    EXPECT_EQ(patch.size(), 2u);
    EXPECT_EQ(patch["ZVRM_Data/globalgamemanagers"].content, "version=1.0.2");

    std::string manifest = ReadFile(base + "md5.txt");
    std::string exe = FileMd5(dir / "new/ZVRM.exe");
    std::string gm = FileMd5(dir / "new/ZVRM_Data/globalgamemanagers");
    std::string first = FileMd5(dir / "new/ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll");
    std::string code = FileMd5(dir / "new/ZVRM_Data/Managed/Assembly-CSharp.dll");
    // The file list is sorted: "-firstpass" comes before ".dll" because '-' is 0x2D and '.' is
    // 0x2E. Each file's MD5 appears twice because there is no separate 64-bit folder. The package
    // digests are in the order full, 64-bit, patch, then the file list.
    EXPECT_EQ(manifest,
              "ttver#1.0.2#ZVRM.exe:" + exe + "," + exe + "|ZVRM_Data\\globalgamemanagers:" + gm +
                  "," + gm + "|ZVRM_Data\\Managed\\Assembly-CSharp-firstpass.dll:" + first + "," +
                  first + "|ZVRM_Data\\Managed\\Assembly-CSharp.dll:" + code + "," + code + "#" +
                  FileMd5(base + "ZVRM.7z") + "," + FileMd5(base + "ZVRM_64.7z") + "," +
                  FileMd5(base + "ZVRM_s.7z") + "," + FileMd5(base + "ZVRM_files.txt"));

    // The launcher's own reading of the manifest accepts the packages and an
    // installation of these files, and notices a changed one.
    Manifest read = ParseManifest(manifest, "1.0.2");
    EXPECT_TRUE(CheckPackageMd5(base + "ZVRM_s.7z", read.packageDigests));
    EXPECT_TRUE(CheckPackageMd5(base + "ZVRM_64.7z", read.packageDigests));
    // A file that is not one of the packages does not match any listed digest.
    EXPECT_FALSE(CheckPackageMd5(dir / "old/ZVRM.exe", read.packageDigests));
    EXPECT_TRUE(CheckGameFiles(dir / "new/", read.fileList, "_64"));
    EXPECT_TRUE(CheckGameFiles(dir / "new/", read.fileList, ""));
    // The old folder fails because two of its files differ from the manifest's digests.
    EXPECT_FALSE(CheckGameFiles(dir / "old/", read.fileList, "_64"));
}

// A base version is its own base: its patch package holds no file, and the
// manifest vouches for it with the others.
TEST(MkPackageTest, ABaseVersionGetsAPatchOfNoFile) {
    TempDir dir;
    LayOutGame(dir, "game", "1.0.1");
    std::string errors;
    ASSERT_EQ(
        RunTool({"--game", dir / "game", "--version", "1.0.1", "--out", dir / "site"}, &errors), 0)
        << errors;
    const std::string base = dir / "site/version/1.0.1/";
    EXPECT_TRUE(ReadArchive(base + "ZVRM_s.7z").empty());
    // Extracting a package with no files still succeeds and returns 0.
    EXPECT_EQ(ExtractPackage(dir / "out", base + "ZVRM_s.7z", nullptr), 0);
    const Manifest read = ParseManifest(ReadFile(base + "md5.txt"), "1.0.1");
    EXPECT_TRUE(CheckPackageMd5(base + "ZVRM_s.7z", read.packageDigests));
    ASSERT_EQ(
        RunTool({"--game", dir / "game", "--version", "1.0.2", "--out", dir / "site"}, &errors), 0)
        << errors;
    // A later version packed without --previous gets no patch package at all.
    EXPECT_FALSE(std::filesystem::exists(dir / "site/version/1.0.2/ZVRM_s.7z"));
}

// The operator's signing road: a key pair, packages signed with it, the list
// accepted by the launcher's own reading with the public key file's text, and
// the same signature from OpenSSL's command line with the operator's guide's recipe
// (Ed25519 signatures are deterministic).
TEST(MkPackageTest, KeygenAndSignedPackagesCheckWithTheLaunchersReading) {
    TempDir dir;
    LayOutGame(dir, "old", "1.0.1");
    LayOutGame(dir, "new", "1.0.2");
    std::string errors;
    ASSERT_EQ(RunTool({"keygen", "--out", dir / "keys"}, &errors), 0) << errors;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "keys/signing.key").c_str(), &st), 0);
    // The private seed is readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string seedText = ReadFile(dir / "keys/signing.key");
    // A second keygen into the same folder fails and leaves the existing seed byte for byte.
    EXPECT_NE(RunTool({"keygen", "--out", dir / "keys"}, &errors), 0);
    EXPECT_NE(errors.find("never replaced"), std::string::npos) << errors;
    EXPECT_EQ(ReadFile(dir / "keys/signing.key"), seedText);

    const std::vector<std::string> pack = {"--game",    dir / "new", "--previous", dir / "old",
                                           "--version", "1.0.2",     "--out",      dir / "site",
                                           "--level",   "0"};
    std::vector<std::string> signedPack = pack;
    // The key path is the last argument, so back() can swap in the bad key file later.
    signedPack.insert(signedPack.end(), {"--signing-key", dir / "keys/signing.key"});
    ASSERT_EQ(RunTool(signedPack, &errors), 0) << errors;
    const std::string base = dir / "site/version/1.0.2/";
    const std::string list = ReadFile(base + "sha256.txt");
    const std::string signature = ReadFile(base + "sha256.txt.sig");
    auto keys = ParseListKeys(ReadFile(dir / "keys/signing.pub"));
    ASSERT_TRUE(keys.has_value());
    // The signed list names each of the three packages with its SHA-256 for this version.
    for (const char* name : {"ZVRM.7z", "ZVRM_64.7z", "ZVRM_s.7z"}) {
        ListVerdict verdict = JudgeSignedList(list, signature, *keys, "1.0.2", name);
        EXPECT_TRUE(verdict.ok()) << name << ": " << verdict.failure;
        EXPECT_EQ(verdict.sha256, FileDigest(base + name, DigestKind::kSha256)) << name;
    }

    std::string output;
    // The fixed octal prefix and the base64-decoded seed together make the DER input that openssl
    // pkey reads. The raw sha256.txt is then signed and the signature printed as one base64 line.
    const std::string recipe =
        "set -e; cd '" + dir.path() +
        "'; (printf '\\060\\056\\002\\001\\000\\060\\005\\006\\003\\053\\145\\160"
        "\\004\\042\\004\\040'; base64 -d keys/signing.key) | openssl pkey -inform DER "
        "-out key.pem; openssl pkeyutl -sign -inkey key.pem -rawin -in "
        "site/version/1.0.2/sha256.txt | base64 -w0";
    ASSERT_EQ(RunProgram({"sh", "-c", recipe}, &output, &errors), 0) << errors;
    // The tool's signature file ends with a newline, which base64 -w0 does not print.
    EXPECT_EQ(output + "\n", signature);

    // Packed again without the key: a list of other packages must not stay.
    ASSERT_EQ(RunTool(pack, &errors), 0) << errors;
    // Both the list and its signature go, so a stale signature cannot vouch for the new packages.
    EXPECT_FALSE(std::filesystem::exists(base + "sha256.txt"));
    EXPECT_FALSE(std::filesystem::exists(base + "sha256.txt.sig"));
    // A key file that holds no key is refused before anything is packed.
    WriteFile(dir / "bad.key", "not a key\n");
    signedPack.back() = dir / "bad.key";
    EXPECT_NE(RunTool(signedPack, &errors), 0);
    // The bad key is rejected even though the earlier unsigned run left packages in place.
    EXPECT_NE(errors.find("32-byte Ed25519 seed"), std::string::npos) << errors;
}

TEST(MkPackageTest, ToolRefusesWhatTheLauncherCouldNotUse) {
    TempDir dir;
    LayOutGame(dir, "game", "1.0.1");
    WriteFile(dir / "noexe/data.bin", "x");
    std::string errors;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each case fails for its own reason: a version with "..", a folder without ZVRM.exe, a
    // previous folder identical to the game, and five --check options.
    const Case cases[] = {
        {{"--game", dir / "game", "--version", "../up", "--out", dir / "o"}, "version"},
        {{"--game", dir / "noexe", "--version", "1", "--out", dir / "o"}, "ZVRM.exe"},
        {{"--game", dir / "game", "--previous", dir / "game", "--version", "1", "--out", dir / "o"},
         "no file differs"},
        {{"--game", dir / "game", "--version", "1", "--out", dir / "o", "--check", "a", "--check",
          "b", "--check", "c", "--check", "d", "--check", "e"},
         "at most four"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(RunTool(c.args, &errors), 0) << c.says;
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    }
}

}  // namespace
}  // namespace varkoth::mkpackage
