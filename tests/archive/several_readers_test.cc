// Unpacking held files with several readers at once: the runs of folders
// they take, and that what they leave (and how they fail) is what a single
// reader leaves.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "archive/arriving_download.h"
#include "archive/extract_package.h"
#include "archive/extract_result.h"
#include "archive/folder_runs.h"
#include "archive/hostile_packages.h"
#include "archive/output_folder.h"
#include "archive/package_unpacker.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace varkoth {
namespace {

using test::ReadFile;
using test::TempDir;
using test::TreeSnapshot;
using test::WriteFile;

constexpr std::uint64_t kMiB = 1 << 20;

TEST(FolderRunsTest, ReadersAndRuns) {
    auto folders = [](std::vector<std::uint64_t> mebibytes, std::uint64_t memory = kMiB) {
        std::vector<SevenZipFolder> list;
        std::uint64_t entry = 0;
        for (std::uint64_t size : mebibytes) {
            list.push_back({entry, size * kMiB, memory, std::nullopt});
            entry += 3;
        }
        return list;
    };
    struct Case {
        const char* what;
        std::vector<SevenZipFolder> folders;
        int readers;
        std::uint64_t memory;
        int expected;
    };
    const Case cases[] = {
        {"one folder", folders({400}), 4, 512 * kMiB, 1},
        {"too small to share", folders({5, 5, 5}), 4, 512 * kMiB, 1},
        {"one reader asked for", folders({40, 40}), 1, 512 * kMiB, 1},
        {"no more readers than folders", folders({40, 40}), 4, 512 * kMiB, 2},
        {"as many as asked", folders({40, 40, 40, 40, 40}), 4, 512 * kMiB, 4},
        {"a coder not known", folders({40, 40}, kUnknownDecoderMemory), 2, 512 * kMiB, 1},
        {"dictionaries that fit", folders({40, 40, 40}, 40 * kMiB), 4, 512 * kMiB, 3},
        {"dictionaries too large to share", folders({40, 40}, 100 * kMiB), 4, 512 * kMiB, 1},
        {"a small address space", folders({40, 40}), 2, 128 * kMiB, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadersFor(c.folders, c.readers, c.memory), c.expected) << c.what;

    // Small folders are grouped (each run at least 8 MiB but the last), large
    // ones each make a run; the runs cover every entry.
    const std::vector<FolderRun> expected = {{0, 9}, {9, 12}, {12, 15}, {15, 18}, {18, UINT64_MAX}};
    EXPECT_EQ(FolderRuns(folders({1, 1, 7, 30, 30, 30, 2}), 2), expected);
    EXPECT_EQ(FolderRuns(folders({40}), 2), std::vector<FolderRun>{{}});
    // A very large package is cut into no more than about eight runs a reader.
    EXPECT_EQ(FolderRuns(folders(std::vector<std::uint64_t>(100, 10)), 2).size(), 15u);
}

// A package of six folders, 24 MiB unpacked: text-like files and random ones
// in nested folders, an empty file and an empty folder.
class SeveralReadersTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        std::string text;
        for (int i = 0; text.size() < 2 * kMiB; ++i)
            text += "quest " + std::to_string(i * 7919 % 4001) + " reward " +
                    std::to_string(i % 13) + " of the guild\n";
        std::string noise;
        unsigned x = 2024;
        while (noise.size() < 2 * kMiB) {
            x = x * 1103515245 + 12345;
            noise += static_cast<char>(x >> 23);
        }
        WriteFile(*dir_ / "game/ZVRM.exe", "MZ" + noise.substr(0, 100000));
        WriteFile(*dir_ / "game/ZVRM_Data/empty", "");
        std::filesystem::create_directories(*dir_ / "game/ZVRM_Data/Empty folder");
        for (int i = 0; i < 11; ++i)
            WriteFile(*dir_ / ("game/ZVRM_Data/" + std::string(i % 3 ? "Managed" : "Assets/deep") +
                               "/part" + std::to_string(i)),
                      (i % 2 ? text : noise) + std::to_string(i));
        for (const char* package : {"p.7z -mhc=on", "plain-header.7z -mhc=off"}) {
            const std::string command = "cd '" + dir_->path() +
                                        "/game' && 7zz a -t7z -mx=1 -ms=2f ../" + package +
                                        " . -bd -bso0 -bse0 -bsp0 >/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
    }
    static void TearDownTestSuite() { delete dir_; }

    struct Result {
        UnpackOutcome unpacked;
        std::set<std::string> heard;
    };

    // Unpacks package (a file) with readers readers, holding the files in two
    // outputs, then places or drops them.
    static Result Unpack(const std::string& package, int readers, const std::string& out,
                         bool place = true, std::uint64_t outputBytes = UINT64_MAX) {
        const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
        PackageReader reader(fd);
        OutputFolder base(OpenOrMakeFolder(out + "/base"));
        OutputFolder game(OpenOrMakeFolder(out + "/game"));
        base.HoldFiles();
        game.HoldFiles();
        UnpackBudget budget;
        budget.readers = readers;
        budget.outputBytes = outputBytes;
        Result result;
        std::mutex mutex;
        result.unpacked = UnpackInto(
            reader, base, budget,
            [&](std::string_view name) {
                std::lock_guard lock(mutex);
                EXPECT_TRUE(result.heard.emplace(name).second) << name;
            },
            &game);
        for (OutputFolder* output : {&base, &game}) {
            if (place && result.unpacked.code == kExtractOk)
                EXPECT_TRUE(output->PlaceHeld());
            else
                output->DropHeld();
        }
        ::close(fd);
        return result;
    }

    // Options of the one-pass install below out: every file into base and
    // GAME, held, then placed.
    static ExtractOptions Held(const std::string& out) {
        ExtractOptions options;
        options.secondOutputPrefix = out + "/GAME";
        options.place = [] { return true; };
        return options;
    }

    // Both base and GAME below out hold the package's tree, or (not all)
    // nothing at all.
    static void ExpectAllOrNothing(const std::string& out, bool all) {
        for (const char* folder : {"base", "GAME"}) {
            if (all)
                EXPECT_EQ(TreeSnapshot(out + "/" + folder, true),
                          TreeSnapshot(*dir_ / "game", true))
                    << folder;
            else
                EXPECT_TRUE(TreeSnapshot(out + "/" + folder).empty()) << folder;
        }
    }

    static TempDir* dir_;
};

TempDir* SeveralReadersTest::dir_ = nullptr;

TEST_F(SeveralReadersTest, TwoReadersLeaveWhatOneLeaves) {
    const std::string package = *dir_ / "p.7z";
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    const auto folders = PackageFolders(PackageReader(fd));
    ::close(fd);
    ASSERT_TRUE(folders);
    ASSERT_EQ(folders->size(), 6u);
    ASSERT_EQ(ReadersFor(*folders, 2, kDefaultUnpackMemory), 2);

    const auto expected = TreeSnapshot(*dir_ / "game", true);
    TempDir out;
    const Result one = Unpack(package, 1, out / "one");
    const Result two = Unpack(package, 2, out / "two");
    const Result four = Unpack(package, 4, out / "four");
    for (const Result* result : {&one, &two, &four})
        EXPECT_EQ(result->unpacked.code, kExtractOk) << result->unpacked.failure;
    EXPECT_EQ(two.heard, one.heard);
    EXPECT_EQ(four.heard, one.heard);
    for (const char* run : {"one", "two", "four"})
        for (const char* output : {"base", "game"})
            EXPECT_EQ(TreeSnapshot(out / (std::string(run) + "/" + output), true), expected)
                << run << " " << output;

    // Folder CRCs, where the header stores them, hold for each reader.
    WriteFile(out / "checked.7z", test::WithFolderCrcs(ReadFile(*dir_ / "plain-header.7z")));
    const Result checked = Unpack(out / "checked.7z", 2, out / "checked");
    EXPECT_EQ(checked.unpacked.code, kExtractOk) << checked.unpacked.failure;
    EXPECT_EQ(TreeSnapshot(out / "checked/base", true), expected);

    // Dropped, nothing stays: no file, no folder made for one.
    Unpack(package, 2, out / "dropped", false);
    EXPECT_EQ(TreeSnapshot(out / "dropped"),
              (std::map<std::string, std::string>{{"base", "<dir>"}, {"game", "<dir>"}}));
}

TEST_F(SeveralReadersTest, FailuresAreTheOnesASingleReaderMeetsFirst) {
    const std::string good = ReadFile(*dir_ / "p.7z");
    const std::string plainHeader = ReadFile(*dir_ / "plain-header.7z");
    // Damaged packed bytes early (the first folders), late (the last ones)
    // or both, a folder whose stored CRC its data fails, early or late, and
    // a budget one byte short.
    struct Case {
        const char* what;
        std::string package;
        std::vector<double> damaged;  // where, as a share of the package
        std::uint64_t outputBytes;
    };
    std::uint64_t total = 0;
    for (const auto& [path, content] : TreeSnapshot(*dir_ / "game"))
        total += content == "<dir>" ? 0 : content.size();
    const Case cases[] = {
        {"early", good, {0.05}, UINT64_MAX},
        {"late", good, {0.9}, UINT64_MAX},
        {"early and late", good, {0.05, 0.9}, UINT64_MAX},
        {"a folder's CRC early", test::WithFolderCrcs(plainHeader, 1), {}, UINT64_MAX},
        {"a folder's CRC late", test::WithFolderCrcs(plainHeader, 4), {}, UINT64_MAX},
        {"too large", good, {}, total - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        std::string bytes = c.package;
        for (double at : c.damaged)
            for (std::size_t i = 0; i < 64; ++i)
                bytes[static_cast<std::size_t>(at * static_cast<double>(bytes.size())) + i] ^= 0x5A;
        WriteFile(out / "p.7z", bytes);
        const Result one = Unpack(out / "p.7z", 1, out / "one", true, c.outputBytes);
        const Result two = Unpack(out / "p.7z", 2, out / "two", true, c.outputBytes);
        EXPECT_NE(one.unpacked.code, kExtractOk);
        EXPECT_EQ(two.unpacked.code, one.unpacked.code);
        EXPECT_EQ(two.unpacked.failure, one.unpacked.failure);
        // A failed package leaves nothing in either output.
        for (const char* run : {"one", "two"})
            EXPECT_EQ(TreeSnapshot(out / run),
                      (std::map<std::string, std::string>{{"base", "<dir>"}, {"game", "<dir>"}}))
                << run;
    }
}

TEST_F(SeveralReadersTest, TheConfinedUnpackerHoldsAndPlacesWithSeveralReaders) {
    TempDir out;
    WriteFile(out / "GAME/old.txt", "kept");
    ExtractOptions options = Held(out.path());
    int asked = 0;
    options.place = [&] { return ++asked > 0; };
    EXPECT_EQ(ExtractPackage(out / "base", *dir_ / "p.7z", options), kExtractOk);
    EXPECT_EQ(asked, 1);
    const auto expected = TreeSnapshot(*dir_ / "game", true);
    EXPECT_EQ(TreeSnapshot(out / "base", true), expected);
    auto game = TreeSnapshot(out / "GAME", true);
    EXPECT_EQ(game.erase("old.txt"), 1u);
    EXPECT_EQ(game, expected);
}

TEST_F(SeveralReadersTest, ReadersWaitForAPackageStillArriving) {
    const std::string package = ReadFile(*dir_ / "p.7z");
    test::Download download = test::RangedOrder(package, kMiB / 2);
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "broken off");
        TempDir out;
        const ExtractOptions options = Held(out.path());
        download.failAt = whole ? SIZE_MAX : download.pieces.size() * 2 / 3;
        const int code =
            test::UnpackWhileArriving(package, download, out / "p.dat", out / "base", options);
        // Whole, or a cut package of which nothing stands in either folder.
        EXPECT_EQ(code, whole ? kExtractOk : kExtractOtherError);
        ExpectAllOrNothing(out.path(), whole);
    }
}

TEST_F(SeveralReadersTest, ASmallAddressSpaceUnpacksAllOrNothing) {
    // However little memory the unpacker has, it never reports a package
    // unpacked that is not all there.
    for (std::uint64_t memory : {40 * kMiB, 64 * kMiB, 128 * kMiB, 256 * kMiB}) {
        SCOPED_TRACE(memory);
        TempDir out;
        ExtractOptions options = Held(out.path());
        options.memoryBytes = memory;
        const int code = ExtractPackage(out / "base", *dir_ / "p.7z", options);
        EXPECT_TRUE(code == kExtractOk || code == kExtractNoMemory) << code;
        ExpectAllOrNothing(out.path(), code == kExtractOk);
    }
}

}  // namespace
}  // namespace varkoth
