#include "archive/extract_package.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/hostile_packages.h"
#include "archive/package_measure.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::TreeSnapshot;
using test::WriteFile;

const std::string kFixtures = std::string(VARKOTH_SOURCE_DIR) + "/tests/archive/fixtures/";

// Runs 7zz in folder with the given arguments; the test fails when it does.
void SevenZip(const std::string& folder, const std::string& arguments) {
    const std::string command =
        "cd '" + folder + "' && 7zz " + arguments + " -bd -bso0 -bse0 -bsp0 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Extraction with its diagnostics captured.
struct Extracted {
    int code = -1;
    std::string output;
};
Extracted Extract(const std::string& prefix, const std::string& archive) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&buffer, &size);
    Extracted run;
    run.code = ExtractPackage(prefix, archive, stream);
    std::fclose(stream);
    run.output.assign(buffer, size);
    std::free(buffer);
    return run;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// A package tree: nested folders, an empty file and folder, a read-only file,
// text and random data, and code-like bytes for the branch filters.
void MakePackageTree(const std::string& root) {
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i) + " of the game's text data\n";
    WriteFile(root + "/ZVRM.exe", "MZ" + RandomBytes(70000, 1) + text);
    WriteFile(root + "/ZVRM_Data/Managed/Assembly-CSharp.dll", text);
    WriteFile(root + "/ZVRM_Data/level0", RandomBytes(300000, 2));
    WriteFile(root + "/ZVRM_Data/empty.txt", "");
    fs::create_directories(root + "/ZVRM_Data/StreamingAssets/empty");
    WriteFile(root + "/readonly.cfg", "fixed\n");
    ::chmod((root + "/readonly.cfg").c_str(), 0444);
}

class ExtractPackageTest : public ::testing::Test {
  protected:
    void SetUp() override { MakePackageTree(dir / "src"); }
    // Packs the package tree with the given 7zz switches.
    std::string Pack(const std::string& name, const std::string& switches) {
        const std::string archive = dir / name;
        SevenZip(dir / "src", "a " + switches + " '" + archive + "' .");
        return archive;
    }
    TempDir dir;
};

TEST_F(ExtractPackageTest, EveryMethodAndFilterSolidOrNot) {
    const std::string methods[] = {"-m0=LZMA", "-m0=LZMA2", "-mf=BCJ", "-mf=BCJ2", "-mf=ARM"};
    const auto expected = TreeSnapshot(dir / "src", true);
    for (const std::string& method : methods) {
        for (const std::string solid : {"-ms=on", "-ms=off"}) {
            const std::string out = dir / "out";
            Extracted run = Extract(out + "/", Pack("p.7z", method + " " + solid));
            EXPECT_EQ(run.code, 0) << method << solid << run.output;
            EXPECT_EQ(TreeSnapshot(out, true), expected) << method << solid;
            fs::permissions(out + "/readonly.cfg", fs::perms::owner_write, fs::perm_options::add);
            fs::remove_all(out);
            fs::remove(dir / "p.7z");
        }
    }
}

TEST_F(ExtractPackageTest, EntriesInArchiveOrderFoldersMadeOnTheWay) {
    // Only a file two folders deep: no folder entries in the archive.
    WriteFile(dir / "deep/x/y/z.txt", "z");
    SevenZip(dir / "deep", "a '" + (dir / "deep.7z") + "' x/y/z.txt");
    Extracted run = Extract(dir / "out", dir / "deep.7z");  // prefix without a "/"
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, "x/y/z.txt\n");
    EXPECT_EQ(ReadFile(dir / "out/x/y/z.txt"), "z");

    // The names come out in the order 7-Zip lists them.
    const std::string archive = Pack("p.7z", "-m0=LZMA2");
    const std::string list =
        "cd '" + dir.path() + "' && 7zz l -ba -slt p.7z | sed -n 's/^Path = //p' > listing.txt";
    ASSERT_EQ(std::system(list.c_str()), 0);
    run = Extract(dir / "out2/", archive);
    std::string names = run.output;  // folder names come with a final "/"
    for (std::size_t at = names.find("/\n"); at != std::string::npos; at = names.find("/\n"))
        names.erase(at, 1);
    EXPECT_EQ(names, ReadFile(dir / "listing.txt"));
}

TEST_F(ExtractPackageTest, ExistingFilesReplacedExistingFoldersKept) {
    const std::string archive = Pack("p.7z", "-m0=LZMA2");
    WriteFile(dir / "out/ZVRM_Data/level0", "old and different");
    WriteFile(dir / "out/ZVRM_Data/extra.txt", "stays");
    EXPECT_EQ(Extract(dir / "out/", archive).code, 0);
    EXPECT_EQ(ReadFile(dir / "out/ZVRM_Data/level0"), ReadFile(dir / "src/ZVRM_Data/level0"));
    EXPECT_EQ(ReadFile(dir / "out/ZVRM_Data/extra.txt"), "stays");
}

// A read-only file that a later package changes is replaced (the new file
// is renamed over it), in place and held alike; a folder in the way is not.
TEST_F(ExtractPackageTest, ReadOnlyFileIsReplacedByTheNextPackageAFolderIsNot) {
    const std::string full = Pack("p.7z", "-m0=LZMA2");
    fs::remove(dir / "src/readonly.cfg");
    WriteFile(dir / "src/readonly.cfg", "patched\n");
    ::chmod((dir / "src/readonly.cfg").c_str(), 0444);
    const std::string patch = Pack("patch.7z", "-m0=LZMA2");
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "in place");
        ASSERT_EQ(Extract(dir / "out/", full).code, 0);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "out/readonly.cfg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u);
        EXPECT_EQ(ReadFile(dir / "out/readonly.cfg"), "fixed\n");
        ExtractOptions options;
        if (held)
            options.place = [] { return true; };
        EXPECT_EQ(ExtractPackage(dir / "out/", patch, options), kExtractOk);
        EXPECT_EQ(ReadFile(dir / "out/readonly.cfg"), "patched\n");
        ASSERT_EQ(::stat((dir / "out/readonly.cfg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u);
    }

    fs::remove(dir / "out/ZVRM.exe");
    fs::create_directories(dir / "out/ZVRM.exe/inside");
    Extracted run = Extract(dir / "out/", patch);
    EXPECT_EQ(run.code, 3);
    EXPECT_NE(run.output.find("\nERROR: can not open output file\n\nERROR #11\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::is_directory(dir / "out/ZVRM.exe/inside"));
}

// A link is never made: its file holds the link's text, which the measure
// counts, so a budget of the measure holds the package on every road.
TEST_F(ExtractPackageTest, ALinkUnpacksAsItsTextWithinTheMeasuredBudget) {
    fs::create_symlink("ZVRM_Data/level0", dir / "src/level link");
    const std::string archive = Pack("p.7z", "-snl -m0=LZMA2");
    const PackageMeasure measure = MeasurePackage(archive, {});
    ASSERT_EQ(measure.code, kExtractOk);
    struct Road {
        const char* what;
        bool held;
        bool second;
    };
    for (const Road road : {Road{"plain", false, false}, Road{"held", true, false},
                            Road{"second output", true, true}}) {
        SCOPED_TRACE(road.what);
        const std::string out = dir / road.what;
        ExtractOptions options;
        options.outputBytes = measure.unpackedBytes;
        if (road.held)
            options.place = [] { return true; };
        if (road.second)
            options.secondOutputPrefix = out + "/GAME";
        EXPECT_EQ(ExtractPackage(out + "/base", archive, options), kExtractOk);
        for (const char* folder : {"base", "GAME"}) {
            if (!road.second && folder == std::string("GAME"))
                continue;
            const std::string link = out + "/" + folder + "/level link";
            EXPECT_FALSE(fs::is_symlink(link)) << folder;
            EXPECT_EQ(ReadFile(link), "ZVRM_Data/level0") << folder;
        }
    }
}

// Entries are bounded like bytes: the one past the limit ends the work with
// code 3 before it is made, and the entries before it stay.
TEST_F(ExtractPackageTest, TheEntryPastTheLimitIsNotMade) {
    for (int i = 0; i < 300; ++i)
        WriteFile(dir / ("many/" + std::to_string(i)), "");
    SevenZip(dir / "many", "a '" + (dir / "many.7z") + "' .");
    ExtractOptions options;
    options.entryLimit = 120;
    EXPECT_EQ(ExtractPackage(dir / "out", dir / "many.7z", options), kExtractCannotCreateOutput);
    EXPECT_EQ(TreeSnapshot(dir / "out").size(), 120u);
    options.entryLimit = 300;
    EXPECT_EQ(ExtractPackage(dir / "all", dir / "many.7z", options), kExtractOk);
    EXPECT_EQ(TreeSnapshot(dir / "all").size(), 300u);
}

// Held files show nothing of a package that fails, also with one output and
// a verdict that would place them: its files and the folders made for them
// go, and the folders that were there stay as they were.
TEST_F(ExtractPackageTest, AHeldPackageThatFailsLeavesNothing) {
    const std::string good = ReadFile(Pack("p.7z", "-mx0 -ms=off"));
    std::string damaged = good;
    damaged[damaged.find("fixed\n")] ^= 1;  // readonly.cfg's data, stored as it is
    WriteFile(dir / "damaged.7z", damaged);
    std::uint64_t total = 0;
    for (const auto& [path, content] : TreeSnapshot(dir / "src"))
        total += content == "<dir>" ? 0 : content.size();
    // A file, then a file below a folder of the same name: held, both are
    // unpacked, and the first cannot go in place.
    WriteFile(dir / "clash/ZVRM_Data/x", "x");
    WriteFile(dir / "clash/z/y", "y");
    SevenZip(dir / "clash", "a '" + (dir / "clash.7z") + "' ZVRM_Data/x z/y");
    SevenZip(dir / "clash", "rn '" + (dir / "clash.7z") + "' z/y ZVRM_Data/x/y");
    struct Case {
        const char* what;
        std::string package;
        std::uint64_t entryLimit;
        std::uint64_t outputBytes;
        int code;
    };
    const Case cases[] = {
        {"too many entries", dir / "p.7z", 4, UINT64_MAX, kExtractCannotCreateOutput},
        {"a damaged entry", dir / "damaged.7z", UINT64_MAX, UINT64_MAX, kExtractCrcError},
        {"too large", dir / "p.7z", UINT64_MAX, total - 1, kExtractCannotWrite},
        {"a folder where a file goes", dir / "clash.7z", UINT64_MAX, UINT64_MAX,
         kExtractCannotCreateOutput},
    };
    for (const Case& c : cases) {
        for (const bool second : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (second ? ", two outputs" : ", one output"));
            const std::string out = dir / "out";
            WriteFile(out + "/ZVRM_Data/kept.txt", "there before");
            ExtractOptions options;
            options.entryLimit = c.entryLimit;
            options.outputBytes = c.outputBytes;
            options.place = [] { return true; };
            if (second)
                options.secondOutputPrefix = dir / "GAME";
            EXPECT_EQ(ExtractPackage(out, c.package, options), c.code);
            EXPECT_EQ(TreeSnapshot(out),
                      (std::map<std::string, std::string>{{"ZVRM_Data", "<dir>"},
                                                          {"ZVRM_Data/kept.txt", "there before"}}));
            EXPECT_FALSE(fs::exists(dir / "GAME"));
            fs::remove_all(out);
        }
    }
}

// A folder's (solid block's) CRC, where the header stores one, is checked
// over the folder's data (libarchive checks each file's only; 7zz 26 stores
// no folder CRC of data and ignores one when it tests). A package whose
// middle folder fails its CRC ends with code 8 on every road; held, it
// leaves nothing.
TEST_F(ExtractPackageTest, AFolderWhoseDataFailsItsCrcEndsWithCode8) {
    WriteFile(dir / "src/ZVRM_Data/level1", RandomBytes(50000, 3));
    WriteFile(dir / "src/ZVRM_Data/level2", RandomBytes(50000, 4));
    const std::string package = ReadFile(Pack("p.7z", "-mx=1 -ms=2f -mhc=off"));  // 3 folders
    WriteFile(dir / "good.7z", test::WithFolderCrcs(package));
    WriteFile(dir / "bad.7z", test::WithFolderCrcs(package, 1));
    const auto expected = TreeSnapshot(dir / "src", true);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "plain");
        ExtractOptions options;
        if (held)
            options.place = [] { return true; };
        EXPECT_EQ(ExtractPackage(dir / "good", dir / "good.7z", options), kExtractOk);
        EXPECT_EQ(TreeSnapshot(dir / "good", true), expected);
        char* text = nullptr;
        std::size_t size = 0;
        options.diagnostics = ::open_memstream(&text, &size);
        EXPECT_EQ(ExtractPackage(dir / "bad", dir / "bad.7z", options), kExtractCrcError);
        std::fclose(options.diagnostics);
        EXPECT_NE(std::string(text, size).find("\nERROR: CRC error\n"), std::string::npos);
        std::free(text);
        if (held) {
            EXPECT_FALSE(fs::exists(dir / "bad"));
        } else {
            EXPECT_FALSE(TreeSnapshot(dir / "bad").empty());  // files before the check stay
        }
        if (fs::exists(dir / "good/readonly.cfg"))
            fs::permissions(dir / "good/readonly.cfg", fs::perms::owner_write,
                            fs::perm_options::add);
        fs::remove_all(dir / "good");
        fs::remove_all(dir / "bad");
    }
}

TEST_F(ExtractPackageTest, EmptyArchiveCreatesNothing) {
    fs::create_directories(dir / "empty");
    SevenZip(dir / "empty", "a '" + (dir / "empty.7z") + "' .");
    Extracted run = Extract(dir / "out/", dir / "empty.7z");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

struct FailureCase {
    std::string archive;  // a fixture name, or a path made by the test
    int code;
    std::string diagnostic;         // part of the standard output
    std::vector<std::string> left;  // files that stay extracted
};

TEST_F(ExtractPackageTest, FailuresGiveTheirCodesAndDiagnostics) {
    WriteFile(dir / "not7z.bin", "this is not an archive, only some text");
    SevenZip(dir / "src", "a -pSecret '" + (dir / "encrypted.7z") + "' ZVRM.exe");
    SevenZip(dir / "src", "a -pSecret -mhe '" + (dir / "hidden.7z") + "' ZVRM.exe");
    SevenZip(dir / "src", "a -mf=ARM64 '" + (dir / "arm64.7z") + "' ZVRM.exe");
    const FailureCase cases[] = {
        {dir / "missing.7z", 1, "\nERROR: can not open input file\n", {}},
        {dir / "src", 1, "\nERROR: can not open input file\n", {}},
        {dir / "not7z.bin", 9, "\nERROR #", {}},
        {kFixtures + "truncated.7z", 9, "\nERROR #", {}},
        {kFixtures + "crc_mismatch.7z", 8, "\nERROR: CRC error\n", {"a.txt"}},
        {kFixtures + "unsupported_method.7z",
         6,
         "\nERROR: decoder doesn't support this archive\n",
         {}},
        {dir / "encrypted.7z", 6, "\nERROR: decoder doesn't support this archive\n", {}},
        {dir / "hidden.7z", 6, "\nERROR: decoder doesn't support this archive\n", {}},
        {dir / "arm64.7z", 6, "\nERROR: decoder doesn't support this archive\n", {}},
    };
    for (const auto& c : cases) {
        const std::string out = dir / "out";
        Extracted run = Extract(out + "/", c.archive);
        EXPECT_EQ(run.code, c.code) << c.archive << run.output;
        EXPECT_NE(run.output.find(c.diagnostic), std::string::npos) << c.archive << run.output;
        std::vector<std::string> files;
        for (const auto& [path, content] : TreeSnapshot(out))
            files.push_back(path);
        EXPECT_EQ(files, c.left) << c.archive;  // the failing entry leaves nothing
        fs::remove_all(out);
    }
}

TEST_F(ExtractPackageTest, OutputThatCannotBeCreated) {
    const std::string archive = Pack("p.7z", "-m0=LZMA2");
    WriteFile(dir / "file", "x");
    Extracted run = Extract(dir / "file/out/", archive);  // its parent is a file
    EXPECT_EQ(run.code, 3);
    EXPECT_NE(run.output.find("can not open output file"), std::string::npos);
}

// Runs an extraction in a child process whose files may not grow past
// maxFile bytes (the unpacker inherits the limit) and expects code. The child
// exits 100 when the failing entry's file (named failing) or an unfinished
// part is left. It exits without running destructors, so it removes its own
// copy of the test's folder (scratch) itself.
void ExpectCodeUnderFileLimit(rlim_t maxFile, const std::string& out, const std::string& archive,
                              int code, const std::string& failing, const std::string& scratch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{maxFile, maxFile};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int result = ExtractPackage(out, archive, nullptr);
        // The failing entry leaves nothing, not even its unfinished part.
        std::error_code ignored;
        if (fs::exists(out))
            for (const auto& entry : fs::recursive_directory_iterator(out, ignored))
                if (entry.path().filename().string().rfind(".vkpart", 0) == 0 ||
                    entry.path().filename() == failing)
                    result = 100;
        fs::remove_all(scratch, ignored);
        std::_Exit(result);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(code), "");
}

TEST_F(ExtractPackageTest, MemoryShortageAndWriteFailure) {
    // A model of almost 4 GiB fits neither the unpacker's default address
    // space nor a smaller one.
    for (std::uint64_t memory : {kDefaultUnpackMemory, std::uint64_t{256} << 20}) {
        ExtractOptions options;
        options.memoryBytes = memory;
        EXPECT_EQ(ExtractPackage(dir / "mem/", kFixtures + "memory.7z", options), 7) << memory;
        EXPECT_FALSE(fs::exists(dir / "mem/a.txt"));
    }
    // Files may not grow past 64 KiB: the executable (after a folder or two and
    // an empty file) cannot be written.
    ExpectCodeUnderFileLimit(64u << 10, dir / "fsize/", Pack("p.7z", "-m0=LZMA2"), 4, "ZVRM.exe",
                             dir.path());
}

TEST_F(ExtractPackageTest, WindowsAttributesApplied) {
    ASSERT_EQ(Extract(dir / "out/", kFixtures + "windows_attributes.7z").code, 0);
    struct stat ro {};
    struct stat rw {};
    ASSERT_EQ(::stat((dir / "out/ro.txt").c_str(), &ro), 0);
    ASSERT_EQ(::stat((dir / "out/rw.txt").c_str(), &rw), 0);
    EXPECT_EQ(ro.st_mode & 0222, 0u);
    EXPECT_NE(rw.st_mode & 0200, 0u);
}

TEST_F(ExtractPackageTest, NothingLandsOutsideTheOutputFolder) {
    const std::string absolute = "/tmp/varkoth-fixture-absolute.txt";
    fs::remove(absolute);
    const std::string out = dir / "work/out";

    Extracted run = Extract(out + "/", kFixtures + "hostile_dotdot.7z");
    EXPECT_EQ(run.code, 9);
    EXPECT_NE(run.output.find("leaves the output folder"), std::string::npos);
    EXPECT_EQ(ReadFile(out + "/1_ok.txt"), "inside\n");  // entries before it stay
    EXPECT_FALSE(fs::exists(dir / "work/varkoth-fixture-evil.txt"));

    EXPECT_EQ(Extract(out + "/", kFixtures + "hostile_absolute.7z").code, 9);
    EXPECT_FALSE(fs::exists(absolute));

    // The link entry becomes a plain file holding its text; the entry meant
    // to pass through it then has no folder to go to.
    EXPECT_EQ(Extract(out + "/", kFixtures + "hostile_link.7z").code, 3);
    EXPECT_FALSE(fs::is_symlink(out + "/1_link"));
    EXPECT_EQ(ReadFile(out + "/1_link"), "..");
    EXPECT_FALSE(fs::exists(dir / "work/varkoth-fixture-escaped.txt"));

    // A link already in the output folder is never passed through.
    WriteFile(dir / "pkg/sub/file.txt", "payload");
    SevenZip(dir / "pkg", "a '" + (dir / "sub.7z") + "' sub/file.txt");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", out + "/sub");
    run = Extract(out + "/", dir / "sub.7z");
    EXPECT_EQ(run.code, 9);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace varkoth
