/*
 * Exercises the folder operations (copy, delete, protected-folder check, removal of partial
 * entries, cleaning of the install folder) on real temporary trees. Results are compared as
 * snapshots that map each relative path to its content, with "<dir>" for a folder. Helpers build
 * trees whose paths are longer than one system call accepts, by creating and reading them one
 * chdir at a time. Some tests change process-wide state, namely the current directory, HOME and
 * the descriptor limit, and restore it before they return.
 */
#include "platform/file_tree.h"
#include "update/install/install_tree.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The snapshot maps each relative path to its file content, or to "<dir>" for a folder, as the
// expected maps below show.
std::map<std::string, std::string> Tree(const std::string& root) {
    return test::TreeSnapshot(root);
}

// The sample tree holds a hidden file, an empty file, an empty folder, two levels of nesting and
// one file of 3145735 bytes.
void MakeSampleTree(const std::string& root) {
    WriteFile(root + "/a.txt", "a");
    WriteFile(root + "/.hidden", "h");
    WriteFile(root + "/sub/b.txt", "b");
    WriteFile(root + "/sub/deeper/c.bin", std::string(3 * 1024 * 1024 + 7, 'c'));
    WriteFile(root + "/sub/empty.txt", "");
    fs::create_directories(root + "/emptydir");
}

TEST(CopyFolder, CopiesTheTreeWhateverTheTrailingSeparators) {
    TempDir dir;
    MakeSampleTree(dir / "src");
    // Trailing separators are tried on both sides. The destination is removed after each round so
    // every copy starts from nothing.
    for (const std::string tail : {"", "/"}) {
        for (const std::string destTail : {"", "/"}) {
            // The destination gets zero, one or two trailing slashes; for example, tail "/" with
            // destTail "/" gives ".../dst//".
            const std::string dest = dir / ("dst" + tail + destTail);
            CopyFolder(dir / "src" + tail, dest);
            EXPECT_EQ(Tree(dest), Tree(dir / "src")) << tail << destTail;
            fs::remove_all(dest);
        }
    }
}

TEST(CopyFolder, ReplacesFilesKeepsExtrasModesAndTimes) {
    TempDir dir;
    MakeSampleTree(dir / "src");
    ::chmod((dir / "src/sub/b.txt").c_str(), 0750);
    // The time is backdated five hours, so the check below proves it was copied and not just set
    // by the new write.
    const auto stamp = fs::last_write_time(dir / "src/a.txt") - std::chrono::hours(5);
    fs::last_write_time(dir / "src/a.txt", stamp);
    // The old content is longer, so a leftover tail would show if the file were overwritten in
    // place without truncation.
    WriteFile(dir / "dst/a.txt", "old content that is longer");
    // A file only in the destination survives: the copy merges into the destination and does not
    // mirror the source.
    WriteFile(dir / "dst/only-here.txt", "stays");

    CopyFolder(dir / "src", dir / "dst");
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a");
    EXPECT_EQ(ReadFile(dir / "dst/only-here.txt"), "stays");
    EXPECT_EQ(ReadFile(dir / "dst/sub/deeper/c.bin"), ReadFile(dir / "src/sub/deeper/c.bin"));
    EXPECT_EQ(fs::last_write_time(dir / "dst/a.txt"), stamp);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst/sub/b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(CopyFolder, MissingSourceCreatesNothing) {
    TempDir dir;
    // A missing source creates no destination. Below, a missing parent is not created either, so
    // no partial path is left.
    CopyFolder(dir / "missing", dir / "dst");
    EXPECT_FALSE(fs::exists(dir / "dst"));
    // A destination whose parent is missing is not made either.
    MakeSampleTree(dir / "src");
    CopyFolder(dir / "src", dir / "no/such/dst");
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(CopyFolder, OntoItselfChangesNothing) {
    TempDir dir;
    MakeSampleTree(dir / "v");
    fs::create_directory_symlink(dir / "v", dir / "alias");
    const auto before = Tree(dir / "v");
    const auto stamp = fs::last_write_time(dir / "v/a.txt");
    // The same folder is given with a trailing "/", with "/." and through a directory link. Each
    // must leave the content and the times untouched.
    for (const std::string& dest : {dir / "v", dir / "v/", dir / "v/.", dir / "alias"}) {
        CopyFolder(dir / "v", dest);
        EXPECT_EQ(Tree(dir / "v"), before) << dest;
        EXPECT_EQ(fs::last_write_time(dir / "v/a.txt"), stamp) << dest;
    }
}

TEST(CopyFolder, DestinationInsideSourceIsNotCopiedIntoItself) {
    TempDir dir;
    WriteFile(dir / "v/a.txt", "a");
    CopyFolder(dir / "v", dir / "v/copy");
    // The result holds a single "copy" level, so the new folder was not itself walked as part of
    // the source.
    EXPECT_EQ(Tree(dir / "v"), (std::map<std::string, std::string>{
                                   {"a.txt", "a"}, {"copy", "<dir>"}, {"copy/a.txt", "a"}}));
}

TEST(CopyFolder, LinksAreCopiedAsLinksAndNeverWrittenThrough) {
    TempDir dir;
    WriteFile(dir / "outside/secret.txt", "secret");
    WriteFile(dir / "src/config.txt", "new");
    fs::create_directory_symlink(dir / "outside", dir / "src/linkdir");
    fs::create_symlink("config.txt", dir / "src/linkfile");
    // In the destination a link stands where the source has a file.
    fs::create_directories(dir / "dst");
    // The destination holds a link where the source has a file. The copy must replace the link
    // with a real file, leaving the link's target unchanged.
    fs::create_symlink(dir / "outside/secret.txt", dir / "dst/config.txt");

    CopyFolder(dir / "src", dir / "dst");
    EXPECT_EQ(ReadFile(dir / "outside/secret.txt"), "secret");
    EXPECT_FALSE(fs::is_symlink(dir / "dst/config.txt"));
    EXPECT_EQ(ReadFile(dir / "dst/config.txt"), "new");
    // Links are copied with their targets as written, absolute or relative.
    EXPECT_EQ(fs::read_symlink(dir / "dst/linkdir"), dir / "outside");
    EXPECT_EQ(fs::read_symlink(dir / "dst/linkfile"), "config.txt");
    EXPECT_EQ(Tree(dir / "outside"),
              (std::map<std::string, std::string>{{"secret.txt", "secret"}}));
}

// A read-only file (a game file unchanged between two versions keeps its
// mode) is replaced like any other, or no later copy would ever be whole;
// pipes are never opened.
TEST(CopyFolder, ReplacesReadOnlyFilesAndLeavesPipesAlone) {
    TempDir dir;
    WriteFile(dir / "src/ro.txt", "new");
    ::chmod((dir / "src/ro.txt").c_str(), 0444);
    ASSERT_EQ(::mkfifo((dir / "src/pipe").c_str(), 0600), 0);
    WriteFile(dir / "dst/ro.txt", "old");
    ::chmod((dir / "dst/ro.txt").c_str(), 0444);
    // nullopt means the copy is complete. The pipe is skipped rather than opened, so the call
    // returns.
    EXPECT_EQ(CopyFolder(dir / "src", dir / "dst"), std::nullopt);  // must not block on the pipe
    EXPECT_EQ(ReadFile(dir / "dst/ro.txt"), "new");
    // The replaced file keeps the source's read-only mode 0444, so the next copy over it also has
    // to replace it.
    EXPECT_EQ(fs::status(dir / "dst/ro.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(dir / "dst/pipe"));
    EXPECT_EQ(Tree(dir / "dst").size(), 1u);  // no partial name stays
}

// Entries an extraction had not finished (temporary names) are no part of a
// tree: a copy leaves them out, and they can be swept away.
TEST(CopyFolder, LeavesOutAndSweepsUnfinishedEntries) {
    TempDir dir;
    MakeSampleTree(dir / "src");
    const auto whole = Tree(dir / "src");
    // Names of the form ".vkpart-<n>-<n>" are left out at any depth. ".vkpart-notours" does not
    // fit that form, so it is copied and also survives the sweep.
    WriteFile(dir / "src/.vkpart-12-0", "x");
    WriteFile(dir / "src/sub/deeper/.vkpart-12-1", "x");
    WriteFile(dir / "src/.vkpart-notours", "a game file after all");

    EXPECT_EQ(CopyFolder(dir / "src", dir / "dst"), std::nullopt);
    auto expected = whole;
    expected[".vkpart-notours"] = "a game file after all";
    EXPECT_EQ(Tree(dir / "dst"), expected);
    // The sweep removes the same entries the copy leaves out and nothing else.
    RemovePartialEntries(dir / "src");
    EXPECT_EQ(Tree(dir / "src"), expected);
}

// The update's own files describe the folder they are in: the incomplete
// mark, download files and their records never reach a copy. Game files with
// similar names do.
TEST(CopyFolder, LeavesOutTheUpdatesOwnFiles) {
    TempDir dir;
    MakeSampleTree(dir / "src");
    // These are the incomplete mark, a download file, and its ".resume" and ".resume.new" records.
    // None of them may reach the copy.
    for (const char* own :
         {".varkoth-incomplete", "ZVRM_Game20261213044107.dat",
          "ZVRM_Game20261213044107.dat.resume", "ZVRM_Game20261213044107.dat.resume.new"})
        WriteFile(dir / "src/" + own, "the update's");
    // Near-miss names stay: a shorter digit run, a non-digit in the stamp, and the mark's name
    // with a suffix in a subfolder.
    const std::map<std::string, std::string> games = {{"Save_Game.dat", "a"},
                                                      {"ZVRM_Game2026.dat", "b"},
                                                      {"ZVRM_Game2026121304410x.dat", "c"},
                                                      {"sub/.varkoth-incomplete.txt", "d"}};
    for (const auto& [name, content] : games)
        WriteFile(dir / "src/" + name, content);
    auto expected = Tree(dir / "src");
    for (const char* own :
         {".varkoth-incomplete", "ZVRM_Game20261213044107.dat",
          "ZVRM_Game20261213044107.dat.resume", "ZVRM_Game20261213044107.dat.resume.new"})
        expected.erase(own);

    EXPECT_EQ(CopyFolder(dir / "src", dir / "dst"), std::nullopt);
    EXPECT_EQ(Tree(dir / "dst"), expected);
}

// Files named by their path below the source stay out, at any depth, and
// a file already at the destination under such a name is left as it is.
TEST(CopyFolder, LeavesOutTheFilesItIsToldTo) {
    TempDir dir;
    MakeSampleTree(dir / "src");
    WriteFile(dir / "dst/sub/b.txt", "kept");
    auto expected = Tree(dir / "src");
    expected.erase("a.txt");
    expected.erase("sub/deeper/c.bin");
    expected["sub/b.txt"] = "kept";

    // The left-out names are paths relative to the source, and they still match when the source
    // has a trailing slash. The destination's existing "sub/b.txt" keeps its "kept" content.
    EXPECT_EQ(CopyFolder(dir / "src/", dir / "dst", {"a.txt", "sub/b.txt", "sub/deeper/c.bin"}),
              std::nullopt);
    EXPECT_EQ(Tree(dir / "dst"), expected);
}

// A copy says whether it is complete, naming the first entry it could not
// make; it still does what it can with the rest.
TEST(CopyFolder, ReportsTheFirstEntryItCouldNotMake) {
    TempDir dir;
    MakeSampleTree(dir / "src");
    // The pipe is skipped without counting as a failure. Copying again over a whole destination
    // also reports completeness.
    ASSERT_EQ(::mkfifo((dir / "src/pipe").c_str(), 0600), 0);  // never copied, no failure
    EXPECT_EQ(CopyFolder(dir / "src", dir / "whole"), std::nullopt);
    EXPECT_EQ(CopyFolder(dir / "src", dir / "whole"), std::nullopt);  // again, over itself

    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;  // given the destination
        std::string failedPath;                         // below the destination
        int error;
    };
    // Each case spoils the destination so one entry cannot be made. The failure gives that entry's
    // full destination path and the error number from the call that failed.
    const Case cases[] = {
        {"file where a folder goes",
         [](const std::string& dst) { WriteFile(dst + "/sub", "a file"); }, "sub", ENOTDIR},
        {"folder where a file goes",
         [](const std::string& dst) { fs::create_directories(dst + "/a.txt/x"); }, "a.txt", EISDIR},
    };
    for (const Case& c : cases) {
        const std::string dst = dir / (std::string("dst-") + c.name);
        fs::create_directories(dst);
        c.spoil(dst);
        const auto failure = CopyFolder(dir / "src", dst);
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(failure->path, dst + "/" + c.failedPath) << c.name;
        EXPECT_EQ(failure->error, c.error) << c.name;
        // The copy goes on after the failure, so other entries such as ".hidden" still arrive.
        EXPECT_EQ(ReadFile(dst + "/.hidden"), "h") << c.name;  // the rest is copied
    }
    const auto missing = CopyFolder(dir / "missing", dir / "dst");
    ASSERT_TRUE(missing.has_value());
    // A missing source is reported with the source path itself.
    EXPECT_EQ(missing->path, dir / "missing");
}

// A path well over the system's 4096-byte limit, made of 200-byte names.
std::string LongRelativePath() {
    // The path is 30 segments of 201 bytes each (200 letters and a slash), 6030 bytes in all, and
    // it ends in "/".
    std::string path;
    for (int i = 0; i < 30; ++i)
        path += std::string(200, static_cast<char>('a' + i % 26)) + "/";
    return path;
}

// Makes the folders of a path longer than the system allows in one call.
void MakeLongFolders(const std::string& base, const std::string& relative) {
    const fs::path old = fs::current_path();
    // The folders are made one level at a time with chdir, because the full path is too long for a
    // single call. mkdir's result is ignored, so folders that already exist are fine. relative is
    // given as names each followed by "/".
    fs::current_path(base);
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        const std::string name = relative.substr(start, end - start);
        ::mkdir(name.c_str(), 0777);
        ASSERT_EQ(::chdir(name.c_str()), 0);
        start = end + 1;
    }
    // deep.txt is written in the innermost folder, and the old working directory is restored
    // afterwards.
    std::ofstream("deep.txt") << "deep";
    fs::current_path(old);
}

// Reads base + relative + "deep.txt" one folder at a time.
std::string ReadDeepFile(const std::string& base, const std::string& relative) {
    const fs::path old = fs::current_path();
    fs::current_path(base);
    std::string content;
    std::size_t start = 0;
    bool reached = true;
    while (reached && start < relative.size()) {
        std::size_t end = relative.find('/', start);
        // The walk stops at the first chdir that fails; the file is then not read and the result
        // stays empty.
        reached = ::chdir(relative.substr(start, end - start).c_str()) == 0;
        start = end + 1;
    }
    if (reached)
        content = ReadFile("deep.txt");
    fs::current_path(old);
    return content;
}

TEST(FileTree, LongPathsAreHandledWhole) {
    TempDir dir;
    const std::string rel = LongRelativePath();
    MakeLongFolders(dir.path(), "src/" + rel);
    const std::string src = dir / ("src/" + rel);
    // The source path is dir, plus "src/", plus 6030 bytes, so it is over 4096.
    ASSERT_GT(src.size(), 4096u);

    // Copy a tree whose own path is over the limit, and one that holds it.
    fs::create_directories(dir / "short");
    // One copy has a source path that is itself over the limit; the other is a tree that contains
    // such a path.
    CopyFolder(src, dir / "short/copy");
    EXPECT_EQ(ReadFile(dir / "short/copy/deep.txt"), "deep");
    CopyFolder(dir / "src", dir / "whole");
    EXPECT_EQ(ReadDeepFile(dir / "whole", rel), "deep");

    // A second argument of 1 removes the folder itself, and the call returns 1 on success.
    EXPECT_EQ(DeleteFolder(src, 1), 1);
    EXPECT_EQ(DeleteFolder(dir / "whole", 1), 1);
    EXPECT_FALSE(fs::exists(dir / "whole"));
}

// The soft limit on open descriptors lowered for a scope.
class DescriptorLimit {
  public:
    // Only the soft limit is lowered; the destructor restores the saved limit. The results of the
    // getrlimit and setrlimit calls are not checked.
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  private:
    rlimit saved_{};
};

// Walks that hold descriptors per level ran out a few hundred levels down:
// the copy left the deep file out and the delete left folders behind while
// reporting success. Any depth works with a handful of descriptors.
TEST(FileTree, AnyDepthWorksWithFewDescriptors) {
    TempDir dir;
    std::string rel;
    // The tree is 3000 levels of "d/", 6000 bytes, walked with at most 48 descriptors open.
    for (int i = 0; i < 3000; ++i)
        rel += "d/";
    fs::create_directories(dir / "src");
    MakeLongFolders(dir / "src", rel);
    fs::create_directories(dir / "ZVRM/6.9.3");
    MakeLongFolders(dir / "ZVRM/6.9.3", rel);
    DescriptorLimit limit(48);

    CopyFolder(dir / "src", dir / "copy");
    EXPECT_EQ(ReadDeepFile(dir / "copy", rel), "deep");
    EXPECT_EQ(DeleteFolder(dir / "copy", 1), 1);
    EXPECT_FALSE(fs::exists(dir / "copy"));

    // With 0 the files are removed and the folders kept. deep.txt is then gone, so the walk below
    // reads nothing.
    EXPECT_EQ(DeleteFolder(dir / "src", 0), 1);  // the files go, the folders stay
    EXPECT_TRUE(ReadDeepFile(dir / "src", rel).empty());
    EXPECT_EQ(DeleteFolder(dir / "src", 1), 1);
    EXPECT_FALSE(fs::exists(dir / "src"));

    // The settings lookup returns null for every name.
    LauncherContext ctx(Settings::From([](const char*) -> const char* { return nullptr; }));
    // CleanInstallFolder returns 1 when nothing is kept, here the 6.9.3 tree, and the install
    // folder itself is removed.
    EXPECT_EQ(CleanInstallFolder(ctx, dir / "ZVRM", "7.0.16"), 1);
    EXPECT_FALSE(fs::exists(dir / "ZVRM"));
}

TEST(DeleteFolder, RemoveItselfOrOnlyTheFiles) {
    TempDir dir;
    MakeSampleTree(dir / "t");
    // With 0 only the files go; all three folders remain.
    EXPECT_EQ(DeleteFolder(dir / "t", 0), 1);
    EXPECT_EQ(Tree(dir / "t"),
              (std::map<std::string, std::string>{
                  {"emptydir", "<dir>"}, {"sub", "<dir>"}, {"sub/deeper", "<dir>"}}));
    MakeSampleTree(dir / "t");
    EXPECT_EQ(DeleteFolder(dir / "t/", 1), 1);
    EXPECT_FALSE(fs::exists(dir / "t"));
    // A missing folder counts as success.
    EXPECT_EQ(DeleteFolder(dir / "t", 1), 1);  // missing

    // A file where the folder should be: the folder itself cannot be removed.
    WriteFile(dir / "file", "x");
    // A regular file at the path is refused, returns 0 and stays.
    EXPECT_EQ(DeleteFolder(dir / "file", 1), 0);
    EXPECT_TRUE(fs::exists(dir / "file"));
}

TEST(DeleteFolder, LinksGoTheirTargetsStay) {
    TempDir dir;
    WriteFile(dir / "outside/keep.txt", "keep");
    WriteFile(dir / "t/a.txt", "a");
    fs::create_directory_symlink(dir / "outside", dir / "t/linkdir");
    fs::create_symlink(dir / "outside/keep.txt", dir / "t/linkfile");
    fs::create_directory_symlink(dir / "outside", dir / "toplink");

    // Links inside the folder are removed without being followed, so the files outside survive.
    EXPECT_EQ(DeleteFolder(dir / "t", 1), 1);
    EXPECT_FALSE(fs::exists(dir / "t"));
    // A link given as the folder returns 1 both times. After the call with 1 the link itself is
    // gone.
    EXPECT_EQ(DeleteFolder(dir / "toplink", 0), 1);
    EXPECT_EQ(DeleteFolder(dir / "toplink", 1), 1);
    EXPECT_FALSE(fs::is_symlink(dir / "toplink"));
    EXPECT_EQ(ReadFile(dir / "outside/keep.txt"), "keep");
}

// Sets HOME for the life of the object.
struct ScopedHome {
    explicit ScopedHome(const std::string& home) {
        // The old HOME, if set, is saved here and put back by the destructor.
        if (const char* old = std::getenv("HOME"))
            saved = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() { ::setenv("HOME", saved.c_str(), 1); }
    std::string saved;
};

TEST(FileTree, ProtectedFoldersAreRefused) {
    TempDir dir;
    WriteFile(dir / "home/profile.txt", "p");
    ScopedHome home(dir / "home");

    // The root in several spellings, the empty path, and HOME with or without "/" or "/." all
    // count as protected.
    for (const std::string& path : {std::string("/"), std::string("//"), std::string("/."),
                                    std::string(""), dir / "home", dir / "home/", dir / "home/."})
        EXPECT_TRUE(IsProtectedFolder(path)) << path;
    // A plain folder is not protected, and neither is a missing one.
    EXPECT_FALSE(IsProtectedFolder(dir.path()));
    EXPECT_FALSE(IsProtectedFolder(dir / "missing"));

    LauncherContext ctx(Settings::From([](const char*) -> const char* { return nullptr; }));
    // Both deleting and cleaning return 0 on a protected folder, and the profile file stays.
    EXPECT_EQ(DeleteFolder("", 1), 0);
    EXPECT_EQ(DeleteFolder(dir / "home", 0), 0);
    EXPECT_EQ(DeleteFolder(dir / "home/", 1), 0);
    EXPECT_EQ(CleanInstallFolder(ctx, "", "7.0.16"), 0);
    EXPECT_EQ(CleanInstallFolder(ctx, dir / "home", "7.0.16"), 0);
    EXPECT_EQ(ReadFile(dir / "home/profile.txt"), "p");
}

// Each test gets settings whose lookup returns null for every name, and its own temporary folder.
class CleanInstallFolderTest : public ::testing::Test {
  protected:
    CleanInstallFolderTest()
        : ctx(Settings::From([](const char*) -> const char* { return nullptr; })) {}
    LauncherContext ctx;
    TempDir dir;
};

TEST_F(CleanInstallFolderTest, KeepsWhatTheInstallationNeeds) {
    const std::string install = dir / "ZVRM/";
    for (const std::string folder : {"GAME", "7.0.16", "7.0.1", "7.0.15", "7.0.10", "6.9.3"})
        WriteFile(install + folder + "/ZVRM.exe", folder);
    WriteFile(install + "6.9.3/ZVRM_Data/level0", "old");
    WriteFile(install + "6.9.3/microversion.txt", "kept by name, folder left");
    WriteFile(install + "microversion.txt", "7.0.16");
    WriteFile(install + "ZVRM_log.txt", "log");
    WriteFile(install + "7zdec.exe", "tool");
    WriteFile(install + "ZVRM_Game20261212093015.dat", "download");
    WriteFile(install + "other.txt", "x");
    WriteFile(install + "misc/note.txt", "x");

    // A return of 0 means the install folder still holds files after cleaning.
    EXPECT_EQ(CleanInstallFolder(ctx, install, "7.0.16"), 0);  // it still holds files
    // Kept whole: GAME, the 7.0.x version folders, microversion.txt, the log and 7zdec.exe. The
    // download file, other.txt and misc are removed. 6.9.3 keeps only its microversion.txt, so the
    // folder stays.
    EXPECT_EQ(Tree(install), (std::map<std::string, std::string>{
                                 {"6.9.3", "<dir>"},
                                 {"6.9.3/microversion.txt", "kept by name, folder left"},
                                 {"7.0.1", "<dir>"},
                                 {"7.0.1/ZVRM.exe", "7.0.1"},
                                 {"7.0.10", "<dir>"},
                                 {"7.0.10/ZVRM.exe", "7.0.10"},
                                 {"7.0.15", "<dir>"},
                                 {"7.0.15/ZVRM.exe", "7.0.15"},
                                 {"7.0.16", "<dir>"},
                                 {"7.0.16/ZVRM.exe", "7.0.16"},
                                 {"7zdec.exe", "tool"},
                                 {"GAME", "<dir>"},
                                 {"GAME/ZVRM.exe", "GAME"},
                                 {"ZVRM_log.txt", "log"},
                                 {"microversion.txt", "7.0.16"},
                             }));
}

TEST_F(CleanInstallFolderTest, ResultsAndAnInstallPathHoldingTheRunFolderName) {
    // A missing install folder counts as success.
    EXPECT_EQ(CleanInstallFolder(ctx, dir / "missing", "7.0.16"), 1);

    WriteFile(dir / "empty-after/old/file", "x");
    // A folder with nothing to keep is removed entirely, so the call returns 1.
    EXPECT_EQ(CleanInstallFolder(ctx, dir / "empty-after", "7.0.16"), 1);
    EXPECT_FALSE(fs::exists(dir / "empty-after"));

    // Every folder path below MyGAMES contains "GAME": all folders stay.
    WriteFile(dir / "MyGAMES/ZVRM/6.9.3/a", "a");
    WriteFile(dir / "MyGAMES/ZVRM/loose.txt", "x");
    // The loose file still goes, and the call returns 0 because folders remain.
    EXPECT_EQ(CleanInstallFolder(ctx, dir / "MyGAMES/ZVRM", "7.0.16"), 0);
    EXPECT_EQ(ReadFile(dir / "MyGAMES/ZVRM/6.9.3/a"), "a");
    EXPECT_FALSE(fs::exists(dir / "MyGAMES/ZVRM/loose.txt"));
}

TEST_F(CleanInstallFolderTest, LinksAreRemovedNeverEntered) {
    WriteFile(dir / "outside/data.txt", "data");
    WriteFile(dir / "ZVRM/GAME/ZVRM.exe", "x");
    fs::create_directory_symlink(dir / "outside", dir / "ZVRM/6.9.3");
    // Both links point outside. The one named like the current version is kept, and the others are
    // removed as links.
    fs::create_directory_symlink(dir / "outside", dir / "ZVRM/7.0.16");  // kept by its name
    fs::create_symlink(dir / "outside/data.txt", dir / "ZVRM/data.txt");

    CleanInstallFolder(ctx, dir / "ZVRM", "7.0.16");
    EXPECT_FALSE(fs::is_symlink(dir / "ZVRM/6.9.3"));
    EXPECT_FALSE(fs::is_symlink(dir / "ZVRM/data.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "ZVRM/7.0.16"));
    // No link was entered, so the target's file is untouched.
    EXPECT_EQ(ReadFile(dir / "outside/data.txt"), "data");
}

}  // namespace
}  // namespace varkoth
