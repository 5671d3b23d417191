// The unpacker's part in the fast road: unpacking a package while it is still
// being downloaded (the real unpacker reads a file that a "download" thread
// writes piece by piece, told which ranges are there over the arrival
// socket), into two folders in one pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/arriving_download.h"
#include "archive/extract_package.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace varkoth {
namespace {

using test::Download;
using test::PlainOrder;
using test::RangedOrder;
using test::ReadFile;
using test::TempDir;
using test::TreeSnapshot;
using test::UnpackWhileArriving;
using test::WriteFile;

// A package of several folders (blocks of two files), text and random data.
std::string MakePackage(const TempDir& dir) {
    std::string text, noise;
    for (int i = 0; i < 20000; ++i)
        text += "quest " + std::to_string(i % 97) + " reward " + std::to_string(i % 13) + "\n";
    unsigned x = 12345;
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245 + 12345;
        noise += static_cast<char>(x >> 24);
    }
    WriteFile(dir / "game/ZVRM.exe", "MZ" + noise);
    WriteFile(dir / "game/ZVRM_Data/globalgamemanagers", text);
    WriteFile(dir / "game/ZVRM_Data/empty", "");
    for (int i = 0; i < 5; ++i)
        WriteFile(dir / ("game/ZVRM_Data/Managed/part" + std::to_string(i)),
                  text.substr(static_cast<std::size_t>(i) * 1000) + noise.substr(0, 50000));
    const std::string command = "cd '" + dir.path() +
                                "/game' && 7zz a -t7z -mx=1 -ms=2f ../p.7z . -bd -bso0 -bse0 "
                                "-bsp0 >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadFile(dir / "p.7z");
}

TEST(ArrivingPackageTest, UnpacksWhatItWouldUnpackFromTheWholeFileInAnyOrder) {
    TempDir dir;
    const std::string package = MakePackage(dir);
    ASSERT_GT(package.size(), 400000u);
    const auto expected = TreeSnapshot(dir / "game", true);
    for (const auto& [name, download] : {std::pair{"ranged", RangedOrder(package, 16384)},
                                         std::pair{"plain", PlainOrder(package, 100000)}}) {
        SCOPED_TRACE(name);
        const std::string out = dir / (std::string("out-") + name);
        EXPECT_EQ(UnpackWhileArriving(package, download, dir / (std::string(name) + ".dat"), out),
                  kExtractOk);
        EXPECT_EQ(TreeSnapshot(out, true), expected);
    }
}

TEST(ArrivingPackageTest, TwoFoldersGetEveryFileInOnePass) {
    TempDir dir;
    const std::string package = MakePackage(dir);
    const auto expected = TreeSnapshot(dir / "game", true);
    // What the fast road does: the base folder and the game run folder, the
    // latter holding files of an older version that stay.
    WriteFile(dir / "GAME/ZVRM.exe", "old");
    WriteFile(dir / "GAME/old.txt", "kept");
    ExtractOptions options;
    options.secondOutputPrefix = dir / "GAME";
    EXPECT_EQ(UnpackWhileArriving(package, RangedOrder(package, 65536), dir / "p.dat",
                                  dir / "7.0.1", options),
              kExtractOk);
    EXPECT_EQ(TreeSnapshot(dir / "7.0.1", true), expected);
    auto game = TreeSnapshot(dir / "GAME", true);
    EXPECT_EQ(game.erase("old.txt"), 1u);
    EXPECT_EQ(game, expected);

    // A file the second folder cannot take fails the entry in both.
    TempDir blocked;
    WriteFile(blocked / "7.0.1/placeholder", "");
    WriteFile(blocked / "GAME/ZVRM_Data", "a file where a folder must go");
    ExtractOptions blockedOptions;
    blockedOptions.secondOutputPrefix = blocked / "GAME";
    EXPECT_EQ(ExtractPackage(blocked / "7.0.1", dir / "p.7z", blockedOptions),
              kExtractCannotCreateOutput);
    for (const auto& [path, content] : TreeSnapshot(blocked / "7.0.1"))
        EXPECT_TRUE(content == "<dir>" || path.find("ZVRM_Data/") == std::string::npos) << path;
}

// Only the files (not the folders) below root, with their contents.
std::map<std::string, std::string> Files(const std::string& root) {
    auto tree = TreeSnapshot(root);
    std::erase_if(tree, [](const auto& entry) { return entry.second == "<dir>"; });
    return tree;
}

TEST(ArrivingPackageTest, HeldFilesShowOnlyWhenTheVerdictPlacesThem) {
    TempDir dir;
    const std::string package = MakePackage(dir);
    const auto expected = TreeSnapshot(dir / "game", true);
    for (bool place : {true, false}) {
        SCOPED_TRACE(place ? "placed" : "dropped");
        const std::string base = dir / (place ? "base-placed" : "base-dropped");
        const std::string game = dir / (place ? "game-placed" : "game-dropped");
        WriteFile(game + "/ZVRM.exe", "old");
        ExtractOptions options;
        options.secondOutputPrefix = game;
        bool asked = false;
        options.place = [&] {
            asked = true;
            // Everything is unpacked and the download has ended, but no
            // file shows under its name yet, and the old one is untouched.
            const auto held = Files(base);
            EXPECT_EQ(held.size(), 8u);  // every file, the empty one too
            for (const auto& [path, content] : held)
                EXPECT_NE(path.find(".vkpart-"), std::string::npos) << path;
            EXPECT_EQ(ReadFile(game + "/ZVRM.exe"), "old");
            return place;
        };
        EXPECT_EQ(
            UnpackWhileArriving(package, RangedOrder(package, 65536),
                                dir / (std::string(place ? "a" : "b") + ".dat"), base, options),
            kExtractOk);
        EXPECT_TRUE(asked);
        if (place) {
            EXPECT_EQ(TreeSnapshot(base, true), expected);
            EXPECT_EQ(TreeSnapshot(game, true), expected);
        } else {
            EXPECT_TRUE(Files(base).empty());
            EXPECT_EQ(Files(game), (std::map<std::string, std::string>{{"ZVRM.exe", "old"}}));
        }
    }
}

TEST(ArrivingPackageTest, ADownloadThatBreaksOffEndsTheUnpackingAsACutPackage) {
    TempDir dir;
    const std::string package = MakePackage(dir);
    Download download = RangedOrder(package, 16384);
    download.failAt = download.pieces.size() / 2;
    EXPECT_EQ(UnpackWhileArriving(package, download, dir / "p.dat", dir / "out"),
              kExtractOtherError);
    // Nothing under a partial name is left; only whole files stand.
    for (const auto& [path, content] : TreeSnapshot(dir / "out"))
        EXPECT_EQ(path.find(".vkpart-"), std::string::npos) << path;

    // Held, nothing at all stands, and nobody is asked.
    ExtractOptions options;
    options.place = [] {
        ADD_FAILURE() << "a cut package is judged";
        return true;
    };
    EXPECT_EQ(UnpackWhileArriving(package, download, dir / "q.dat", dir / "held", options),
              kExtractOtherError);
    EXPECT_TRUE(Files(dir / "held").empty());
}

}  // namespace
}  // namespace varkoth
