/*
 * Checks the update side's helpers: text splitting, version folders and request paths, the local
 * version record, the md5 manifest and its download, file digests, and the package and game-file
 * checks. Most tests are tables where each row gives one function its inputs and expected result,
 * and the row's text is streamed into any failure message. The record and digest tests work in a
 * fresh TempDir. The manifest download runs against a LocalServer on this machine through a
 * NetLauncher. No state is shared between tests.
 */
#include "platform/file_digest.h"
#include "platform/file_tree.h"
#include "platform/text_split.h"
#include "update/install/install_layout.h"
#include "update/install/version_record.h"
#include "update/sources/md5_manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "net/net_launcher.h"
#include "support/local_server.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// One row for SplitText: the text, the separator, the return value expected and the three slots as
// they should look afterwards.
struct SplitCase {
    std::string text;
    std::string separator;
    // The return value is the index of the last slot written, or -1 when the separator never
    // matches. For example, "a.b." fills slots 0 to 2 and returns 2.
    int count;
    std::vector<std::string> parts;  // the slots of a three-slot array
};

// The cases show that a text without any match leaves every slot as it was. This holds for an
// empty text and for an empty separator too.
TEST(SplitText, CountsAndParts) {
    // A sentinel that SplitText never writes, so any slot still holding it was left alone by the
    // call.
    const std::string untouched = "untouched";
    const SplitCase cases[] = {
        {"a.b.", ".", 2, {"a", "b", ""}},
        {"abc", ".", -1, {untouched, untouched, untouched}},
        {".a", ".", 1, {"", "a", untouched}},
        {"7.0.16", ".", 2, {"7", "0", "16"}},
        {"7.0", ".", 1, {"7", "0", untouched}},
        {"", ".", -1, {untouched, untouched, untouched}},
        {"..", ".", 2, {"", "", ""}},
        // Pieces beyond the array are dropped; the first ones keep their meaning.
        {"1.2.3.4.5", ".", 2, {"1", "2", "3"}},
        {"a::b", "::", 1, {"a", "b", untouched}},
        {"abc", "", -1, {untouched, untouched, untouched}},
        // A continuation byte of a multibyte character never starts a match.
        {"\xC3\x80|x", "\x80", -1, {untouched, untouched, untouched}},
        {"\xE4\xB8\xAD.\xE6\x96\x87", ".", 1, {"\xE4\xB8\xAD", "\xE6\x96\x87", untouched}},
    };
    for (const auto& c : cases) {
        // The slots are reset for each row so that writes from an earlier row cannot make a later
        // row pass.
        std::array<std::string, 3> parts{untouched, untouched, untouched};
        EXPECT_EQ(SplitText(c.text, parts, c.separator), c.count) << c.text;
        EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()), c.parts) << c.text;
    }
}

// A version with at least two dot parts keeps its first two and gets ".1": "7.0.16" becomes
// "7.0.1". Fewer parts give the fixed "1.0.0".
TEST(VersionFiles, BaseVersion) {
    EXPECT_EQ(BaseVersion("7.0.16"), "7.0.1");
    EXPECT_EQ(BaseVersion("7.0"), "7.0.1");
    EXPECT_EQ(BaseVersion("7"), "1.0.0");
    EXPECT_EQ(BaseVersion(""), "1.0.0");
}

// The positional fields are the install root, gameVersion, the game name, sysSuffix, the run
// folder name, the executable, runCounter and a time stamp. Local paths hang off the root, and the
// three download paths are relative paths under "/version/<gameVersion>/".
TEST(VersionFiles, RunPathsOfTheFirstRun) {
    // The download file joins the version folder, the name, "_Game", the stamp and ".dat". Both
    // package paths carry runCounter as "?t=".
    RunNames names{"/data/ZVRM/", "7.0.16", "ZVRM", "_64", "GAME", "ZVRM.exe", 1, "20261212093015"};
    RunPaths p = MakeRunPaths(names);
    EXPECT_EQ(p.versionFolder, "/data/ZVRM/7.0.16/");
    EXPECT_EQ(p.baseFolder, "/data/ZVRM/7.0.1/");
    EXPECT_EQ(p.runFolder, "/data/ZVRM/GAME/");
    EXPECT_EQ(p.recordPath, "/data/ZVRM/microversion.txt");
    EXPECT_EQ(p.downloadFilePath, "/data/ZVRM/7.0.16/ZVRM_Game20261212093015.dat");
    EXPECT_EQ(p.versionExecutable, "/data/ZVRM/7.0.16/ZVRM.exe");
    EXPECT_EQ(p.gameExecutable, "/data/ZVRM/GAME/ZVRM.exe");
    EXPECT_EQ(p.fullPackagePath, "/version/7.0.16/ZVRM_64.7z?t=1");
    EXPECT_EQ(p.patchPackagePath, "/version/7.0.16/ZVRM_s.7z?t=1");
    EXPECT_EQ(p.manifestPath, "/version/7.0.16/md5.txt");

    // An empty sysSuffix drops the suffix from the full package name only. The patch package keeps
    // its fixed "_s" whatever the suffix.
    names.runCounter = 2;
    names.sysSuffix = "";
    p = MakeRunPaths(names);
    EXPECT_EQ(p.fullPackagePath, "/version/7.0.16/ZVRM.7z?t=2");
    EXPECT_EQ(p.patchPackagePath, "/version/7.0.16/ZVRM_s.7z?t=2");

    // When a version is its own base version, the version and base folders are the same path.
    names.gameVersion = "7.0.1";
    p = MakeRunPaths(names);
    EXPECT_EQ(p.versionFolder, p.baseFolder);

    // A one-part version falls back to the "1.0.0" base folder.
    names.gameVersion = "7";
    EXPECT_EQ(MakeRunPaths(names).baseFolder, "/data/ZVRM/1.0.0/");
}

// Each path is the game folder, the name plus "_Data/", and a fixed relative path. The two
// assemblies sit in its Managed folder.
TEST(VersionFiles, UnityDataPaths) {
    EXPECT_EQ(UnityDataPath("/g/", "ZVRM", UnityFile::kGlobalGameManagers),
              "/g/ZVRM_Data/globalgamemanagers");
    EXPECT_EQ(UnityDataPath("/g/", "ZVRM", UnityFile::kFirstpassAssembly),
              "/g/ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll");
    EXPECT_EQ(UnityDataPath("/g/", "ZVRM", UnityFile::kAssembly),
              "/g/ZVRM_Data/Managed/Assembly-CSharp.dll");
}

// Only the first line of the record counts. A missing or empty file reads as "0", which is
// different from an empty first line.
TEST(VersionFiles, VersionRecord) {
    TempDir dir;
    const std::string record = dir / "microversion.txt";
    // A record that was never written reads "0".
    EXPECT_EQ(ReadVersionRecord(record), "0");  // missing

    // A CR before the line end is dropped. A leading newline gives "", not "0", because the file
    // is not empty.
    const std::pair<std::string, std::string> cases[] = {
        {"7.0.16\nmore\nlines\n", "7.0.16"},
        {"7.0.16\r\n", "7.0.16"},
        {"7.0.16 ", "7.0.16 "},  // a trailing blank stays: it means an update
        {"", "0"},
        {"\n7.0.16", ""},
    };
    for (const auto& [content, local] : cases) {
        WriteFile(record, content);
        EXPECT_EQ(ReadVersionRecord(record), local) << content;
    }

    // The third argument is the game folder. The write fails when that folder cannot be reached,
    // as the call below shows.
    ASSERT_TRUE(WriteVersionRecord(record, "7.0.17", dir.path()));
    EXPECT_EQ(ReadFile(record), "7.0.17");  // bare text, no line end
    EXPECT_EQ(ReadVersionRecord(record), "7.0.17");

    // A record that cannot be written: its folder is a file.
    WriteFile(dir / "file", "x");
    // Reading through a path whose parent is a file also falls back to "0".
    EXPECT_FALSE(WriteVersionRecord(dir / "file/microversion.txt", "7.0.17", dir.path()));
    EXPECT_EQ(ReadVersionRecord(dir / "file/microversion.txt"), "0");
    // Nor one whose game folder cannot be put on the disk first: the old
    // record stays, and no temporary file.
    EXPECT_FALSE(WriteVersionRecord(record, "7.0.18", dir / "missing"));
    EXPECT_EQ(ReadVersionRecord(record), "7.0.17");
    // No file named record plus ".new" is left behind by the failed write.
    EXPECT_FALSE(std::filesystem::exists(record + ".new"));

    // Removed, or already gone: either way no record.
    EXPECT_TRUE(RemoveVersionRecord(record));
    EXPECT_TRUE(RemoveVersionRecord(record));
    EXPECT_EQ(ReadVersionRecord(record), "0");
}

// The answer is accepted only when it contains "ttver#<version>#" with the expected version. The
// fields are then the third and fourth pieces of a split on "#".
TEST(VersionFiles, ParseManifest) {
    const std::string list = "ZVRM_Data\\Managed\\Assembly-CSharp.dll:aa,bb|x:cc,dd";
    // The pieces are "ttver", "7.0.16", the list, and the digests. The digests keep their line
    // end, which CheckPackageMd5 has to tolerate.
    Manifest m = ParseManifest("ttver#7.0.16#" + list + "#d1,d2\r\n", "7.0.16");
    EXPECT_EQ(m.fileList, list);
    EXPECT_EQ(m.packageDigests, "d1,d2\r\n");

    // The marker anywhere; fields still counted from the first "#".
    m = ParseManifest("junk#ttver#7.0.16#rest", "7.0.16");
    EXPECT_EQ(m.fileList, "7.0.16");
    EXPECT_EQ(m.packageDigests, "rest");

    // An empty answer, a different version, an upper-case marker and a marker without its "#" all
    // give two empty fields.
    for (const std::string answer : {"", "ttver#7.0.15#a#b", "TTVER#7.0.16#a#b", "ttver7.0.16"}) {
        m = ParseManifest(answer, "7.0.16");
        EXPECT_EQ(m.fileList, "") << answer;
        EXPECT_EQ(m.packageDigests, "") << answer;
    }
}

// The handler answers only a request without a query. A filled fileList therefore shows that
// ReadManifest adds no query to the address.
TEST(VersionFiles, ReadManifestFromResourceServer) {
    test::LocalServer server;
    server.http.Get("/version/7.0.16/md5.txt", [](const httplib::Request& request,
                                                  httplib::Response& response) {
        // Fetched without a query.
        response.set_content(request.params.empty() ? "ttver#7.0.16#list#digests" : "",
                             "text/plain");
    });
    server.Start();
    test::NetLauncher net;
    net.launcher.ctx.reportsOff = "1";  // the manifest request is forced
    // Only manifestPath is used here, so the root, suffix and stamp do not matter.
    const RunPaths paths = MakeRunPaths({"/x/", "7.0.16", "ZVRM", "", "GAME", "ZVRM.exe", 1, ""});
    // The server root plus "/version/7.0.16/md5.txt".
    Manifest m = ReadManifest(net.launcher, server.Url("") + paths.manifestPath, "7.0.16");
    EXPECT_EQ(m.fileList, "list");
    EXPECT_EQ(m.packageDigests, "digests");

    // Nothing is served at this path, so the request fails and both fields come back empty.
    m = ReadManifest(net.launcher, server.Url("/version/7.0.17/md5.txt"), "7.0.17");
    EXPECT_EQ(m.fileList, "");  // a failed request turns the checks off
}

// MD5 of "hello\n" and of the empty text.
constexpr char kHelloMd5[] = "b1946ac92492d2347c6235b4d2611184";
constexpr char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";

// FileMd5 gives a lowercase hex digest, or "" for anything that is not a readable regular file.
TEST(VersionFiles, FileMd5) {
    TempDir dir;
    WriteFile(dir / "hello", "hello\n");
    WriteFile(dir / "empty", "");
    EXPECT_EQ(FileMd5(dir / "hello"), kHelloMd5);
    EXPECT_EQ(FileMd5(dir / "empty"), kEmptyMd5);
    EXPECT_EQ(FileMd5(dir / "missing"), "");
    EXPECT_EQ(FileMd5(dir.path()), "");  // a folder has no digest
    // Opening a FIFO for reading with no writer blocks. If FileMd5 opened it that way, the test
    // would stop at the next line.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(FileMd5(dir / "pipe"), "");  // and a pipe does not hang

    // Larger than any read buffer: 3 MiB of "a" (digest from md5sum).
    WriteFile(dir / "big", std::string(3 * 1024 * 1024, 'a'));
    // A file this large takes several reads, so the digest must be carried across reads rather
    // than taken from one buffer.
    EXPECT_EQ(FileMd5(dir / "big"), "6a11a8872b36343799a15617bea78cef");
}

// Short digest texts turn the check off. On a full text, a match passes regardless of letter case
// and of a trailing CR LF, and a file with no digest passes too.
TEST(VersionFiles, CheckPackageMd5) {
    TempDir dir;
    WriteFile(dir / "pkg", "hello\n");
    const std::string upper = "B1946AC92492D2347C6235B4D2611184";
    const std::string other = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string path;
        std::string digests;
        bool pass;
    };
    const Case cases[] = {
        {dir / "pkg", std::string(30, 'x'), true},  // short digests: the check is off
        {dir / "pkg", "", true},
        {dir / "pkg", other + "," + upper + "\r\n", true},
        {dir / "pkg", "prefix" + upper.substr(0, 20), true},  // 26 characters: off
        {dir / "pkg", other + "," + other, false},
        {dir / "missing", other + "," + other, true},  // no digest: unpacking reports it
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckPackageMd5(c.path, c.digests), c.pass) << c.digests;
}

// The list holds entries split on "|", each "name:digest,digest". The first digest applies to an
// empty sysSuffix and the second to "_64". Names use backslashes and still find the file on disk.
TEST(VersionFiles, CheckGameFiles) {
    TempDir dir;
    const std::string folder = dir.path() + "/";
    // The file is written with "/" separators, while the manifest names it with "\\" separators.
    WriteFile(dir / "ZVRM_Data/Managed/Assembly-CSharp.dll", "hello\n");
    const std::string name = "ZVRM_Data\\Managed\\Assembly-CSharp.dll";
    const std::string upper = "B1946AC92492D2347C6235B4D2611184";
    const std::string other = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string list;
        std::string sysSuffix;
        bool pass;
    };
    const Case cases[] = {
        {"a:b,c|", "", true},                                // 30 characters or fewer
        {name + ":" + other + "," + other, "", true},        // one entry, no "|": not tested
        {name + ":" + upper + "," + other + "|", "", true},  // 32-bit digest first
        {name + ":" + upper + "," + other + "|", "_64", false},
        {name + ":" + other + "," + upper + "|", "_64", true},
        {name + ":" + other + "," + upper + "|", "", false},
        {"missing.dll:" + upper + "," + upper + "|", "", false},
        // Entries without ":" or without "," are skipped.
        {name + "|nothing-to-test-here-at-all|" + name + ":" + upper, "", true},
        {name + ":" + upper + "," + upper + "|" + name + ":" + other + "," + other, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckGameFiles(folder, c.list, c.sysSuffix), c.pass) << c.list;
}

// A manifest name names a file of the game folder: one that is absolute or
// climbs out of it fails the test unread, even when the file outside matches.
TEST(VersionFiles, CheckGameFilesStaysInsideTheFolder) {
    TempDir dir;
    const std::string folder = dir.path() + "/GAME/";
    WriteFile(dir / "GAME/ZVRM_Data/level0", "hello\n");
    WriteFile(dir / "outside.bin", "hello\n");
    const std::string digest = "b1946ac92492d2347c6235b4d2611184";
    struct Case {
        std::string name;
        bool pass;
    };
    // Names climbing out of the folder fail whether they use "\\" or "/", while ".." that stays
    // inside passes. The last two rows are absolute paths, written both ways.
    const Case cases[] = {
        {"ZVRM_Data\\level0", true},
        {"ZVRM_Data\\..\\ZVRM_Data\\level0", true},
        {".\\ZVRM_Data\\level0", true},
        {"..\\outside.bin", false},
        {"ZVRM_Data\\..\\..\\outside.bin", false},
        {"ZVRM_Data/../../outside.bin", false},
        {dir / "outside.bin", false},
        {"\\" + dir.path().substr(1) + "\\outside.bin", false},
    };
    for (const auto& c : cases) {
        // The trailing "|" makes the entry count. Both digests are the same, so the empty
        // sysSuffix passes whenever the right file is read.
        const std::string list = c.name + ":" + digest + "," + digest + "|";
        EXPECT_EQ(CheckGameFiles(folder, list, ""), c.pass) << c.name;
    }
}

// A folder counts as an existing path, as well as a regular file.
TEST(VersionFiles, PathExists) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    EXPECT_TRUE(PathExists(dir / "f"));
    EXPECT_TRUE(PathExists(dir.path()));
    EXPECT_FALSE(PathExists(dir / "g"));
}

}  // namespace
}  // namespace varkoth
