// A large full package from a server that answers ranges is unpacked while
// it downloads: its head and tail come first on a second connection, the
// unpacker works on the growing file, and its files stay under partial names
// until the run has checked the whole download. Every ending is the one the
// run has without it: the same journal lines, prompts, files and record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lzma.h>

#include <array>
#include <chrono>
#include <string_view>
#include <thread>

#include "net/kept_part.h"
#include "platform/file_digest.h"
#include "update/road/arriving_install.h"
#include "update/update_test_kit.h"

namespace varkoth::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// A game whose package is just over the size that is unpacked as it
// arrives; made once.
const Files& LargeGame() {
    static const Files files = [] {
        Files f = GameFiles("7.0.16");
        f["ZVRM_Data/payload"] = PseudoRandomBytes(kMinArrivingPackage + (1 << 20));
        return f;
    }();
    return files;
}

bool AnyPartial(const std::set<std::string>& names) {
    for (const auto& name : names)
        if (std::filesystem::path(name).filename().string().starts_with(".vkpart-"))
            return true;
    return false;
}

class ArrivingRoad : public UpdateRunTest {
  protected:
    void SetUp() override {
        UpdateRunTest::SetUp();
        static const std::string made = Make7z(tmp.path(), LargeGame(), {"-mx=1"});
        package = made;
        WriteFile(tmp / "package.7z", package);
        for (const char* prefix : {"a", "b"})
            server.Serve(PackagePath(prefix, "ZVRM.7z"), package);
        launcher->ctx.use64 = "2";
    }
    void ServeManifest(const std::string& md5) {
        for (const char* prefix : {"a", "b"})
            server.Serve(PackagePath(prefix, "md5.txt"), "ttver#7.0.16#none#" + md5);
    }
    // Runs then midway through the package's body (not the manifest's).
    void MidwayThroughThePackage(std::function<void()> then) {
        midway = [this, then] {
            if (!Exists("7.0.16/ZVRM_Game20261212093015.dat"))
                return server.OnMidway(midway);
            then();
        };
        server.OnMidway(midway);
    }
    // Waits (a while) until the unpacker holds a file in the base folder.
    bool HeldFileAppears() {
        for (int i = 0; i < 2000; ++i) {
            if (AnyPartial(FilesBelow("7.0.1")))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    long PackageRequests() const {
        long n = 0;
        for (const auto& r : server.ResourceRequests())
            n += r.ends_with("/version/7.0.16/ZVRM.7z?t=1");
        return n;
    }

    std::string package;
    std::function<void()> midway;
};

TEST_F(ArrivingRoad, UnpackedWhileTheRestArrivesAndPlacedAfterTheCheck) {
    ServeManifest(FileMd5(tmp / "package.7z"));
    bool heldMidway = false;
    bool gameUntouchedMidway = false;
    MidwayThroughThePackage([&] {
        heldMidway = HeldFileAppears();
        // (GAME/ holds the new files' partial names only.)
        gameUntouchedMidway = !Exists("microversion.txt");
        for (const auto& name : FilesBelow("GAME"))
            gameUntouchedMidway = gameUntouchedMidway && AnyPartial({name});
    });

    RunUpdate();

    EXPECT_TRUE(heldMidway);
    EXPECT_TRUE(gameUntouchedMidway);
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "7z New", "7z DO 0", "7z OK",
                            "7z Find OK", "CreateBaseForder", "Write BaseV 7.0.1",
                            "CreateGameRunForder", "Copy Base", "Write Ver7.0.16", "Delete Old ",
                            "Start Game1", "CreateShellExecute", "CLose QUIT"));
    // The whole package once, and the head and the tail (end header and
    // its packed stream) on their own.
    EXPECT_EQ(PackageRequests(), 4);
    std::set<std::string> game;
    for (const auto& [name, content] : LargeGame())
        game.insert(name);
    EXPECT_EQ(FilesBelow("GAME"), game);
    EXPECT_EQ(FilesBelow("7.0.1"), game);
    EXPECT_TRUE(Read("GAME/ZVRM_Data/payload") == LargeGame().at("ZVRM_Data/payload"));
    EXPECT_TRUE(Read("7.0.1/ZVRM_Data/payload") == LargeGame().at("ZVRM_Data/payload"));
    EXPECT_FALSE(Exists("7.0.16"));
    EXPECT_EQ(Read("microversion.txt"), "7.0.16");
}

// A package that fails its check, and a download the watchdog stops
// midway: the held files go, the base folder is as it was, and the run ends
// as it always did. What arrived in order before the stop is kept for the
// next attempt.
TEST_F(ArrivingRoad, AFailedCheckOrAStoppedDownloadLeavesNothingInstalled) {
    ServeManifest("0123456789abcdef0123456789abcdef");
    RunUpdate();
    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            "Download complete, begin 7z", "Check md5 Error", "CLose showLoadErr"));
    EXPECT_EQ(PackageRequests(), 4);
    EXPECT_FALSE(Exists("7.0.1"));
    EXPECT_FALSE(Exists("GAME"));
    EXPECT_EQ(FilesBelow("7.0.16"), (std::set<std::string>{"ZVRM_Game20261212093015.dat"}));

    std::filesystem::remove_all(installDir);
    std::filesystem::create_directories(installDir);
    launcher->ctx.journalTrail = "";
    ServeManifest(FileMd5(tmp / "package.7z"));
    MidwayThroughThePackage([&] {
        if (HeldFileAppears())
            launcher->run.RequestStop();
    });
    RunUpdate();
    EXPECT_THAT(Journal(), ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                                       "CLose showLoadErr"));
    EXPECT_FALSE(Exists("7.0.1"));
    EXPECT_FALSE(Exists("GAME"));
    const std::string download = installDir + "7.0.16/ZVRM_Game20261212093015.dat";
    const std::optional<KeptPart> part = ReadKeptPart(download);
    ASSERT_TRUE(part);
    const std::optional<std::uint64_t> kept = KeptBytes(download, *part, "/version/7.0.16/ZVRM.7z");
    ASSERT_TRUE(kept);
    EXPECT_LT(*kept, package.size());
    EXPECT_TRUE(ReadFile(download) == package.substr(0, *kept));
}

// CRC-32 (as 7-Zip and zlib reckon it) of bytes, and the four bytes at
// place that give the whole a chosen CRC: what a forger of a 7z end header
// needs to keep the start header's checksum valid.
std::uint32_t Crc32(std::string_view bytes) {
    return lzma_crc32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
}
void ForceCrc32(std::string& bytes, std::size_t place, std::uint32_t wanted) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        table[i] = c;
    }
    // The register before a byte, from the register after it.
    auto back = [&](std::uint32_t after, unsigned char byte) {
        std::uint32_t j = 0;
        while ((table[j] >> 24) != (after >> 24))
            ++j;
        return ((after ^ table[j]) << 8) | ((j ^ byte) & 0xFFu);
    };
    std::uint32_t before = ~Crc32(std::string_view(bytes).substr(0, place));
    std::uint32_t needed = ~wanted;
    for (std::size_t i = bytes.size(); i-- > place + 4;)
        needed = back(needed, static_cast<unsigned char>(bytes[i]));
    for (int i = 0; i < 4; ++i)
        needed = back(needed, 0);
    const std::uint32_t free = before ^ needed;
    for (int i = 0; i < 4; ++i)
        bytes[place + static_cast<std::size_t>(i)] = static_cast<char>(free >> (8 * i));
}

// A mirror whose ranged answers come from a forged file of the same
// length, start header and validator: its end header renames an entry and
// keeps the genuine end header's CRC, so the unpacker, reading the head and
// the tail from those answers, would install what the digests never saw.
// What it read must be what the download wrote; the backup address then
// serves the package whole.
TEST_F(ArrivingRoad, RangesThatDifferFromTheDownloadAreRefused) {
    const std::string genuine = Make7z(tmp.path(), LargeGame(), {"-mx=1", "-mhc=off"});
    auto le = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(genuine[at + static_cast<std::size_t>(i)]);
        return static_cast<std::size_t>(v);
    };
    const std::size_t header = 32 + le(12);
    const std::string end = genuine.substr(header, le(20));
    const std::u16string wide = u"globalgamemanagers";
    const std::string name(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    const std::size_t at = end.find(name);
    ASSERT_NE(at, std::string::npos);
    // "globalgamemanag" and three characters, the last two whatever makes
    // the CRC come out (tried until they are plain characters).
    std::string forgedEnd;
    for (char third = 'A'; third <= 'Z'; ++third) {
        forgedEnd = end;
        forgedEnd[at + 30] = third;
        ForceCrc32(forgedEnd, at + 32, Crc32(end));
        auto plain = [&](std::size_t i) {
            const unsigned c = static_cast<unsigned char>(forgedEnd[i]) |
                               static_cast<unsigned char>(forgedEnd[i + 1]) << 8;
            return c >= 0x20 && c != '/' && c != '\\' && (c < 0xD800 || c > 0xDFFF);
        };
        if (plain(at + 32) && plain(at + 34))
            break;
    }
    ASSERT_EQ(Crc32(forgedEnd), Crc32(end));
    std::string forged = genuine;
    forged.replace(header, forgedEnd.size(), forgedEnd);
    for (const char* prefix : {"a", "b"}) {
        server.Serve(PackagePath(prefix, "ZVRM.7z"), genuine);
        server.ServeRangesFrom(PackagePath(prefix, "ZVRM.7z"), forged);
    }
    WriteFile(tmp / "genuine.7z", genuine);
    ServeManifest(FileMd5(tmp / "genuine.7z"));

    RunUpdate();

    const auto journal = Journal();
    EXPECT_THAT(journal, Contains("Check sha256 Error:ranges differ from ZVRM.7z,resource address" +
                                  server.Address("a")));
    EXPECT_THAT(journal, Contains("Download complete, begin 7z2"));
    EXPECT_THAT(journal, Contains("Write Ver7.0.16"));
    std::set<std::string> game;
    for (const auto& [file, content] : LargeGame())
        game.insert(file);
    EXPECT_EQ(FilesBelow("GAME"), game);
    EXPECT_EQ(FilesBelow("7.0.1"), game);
}

// Fetching the tail is part of the download: a server that trickles its
// ranged answers is stopped by the watchdog's rate floor, as a trickling
// download is, and the player is asked whether to use the backup server.
TEST_F(ArrivingRoad, ATricklingTailIsStoppedByTheWatchdog) {
    server.TrickleRanges(20);
    StartUpdateRun(*launcher);
    // The tail's first bytes count as the download's.
    for (int i = 0; i < 2000 && launcher->download.downloadedBytes == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(launcher->download.downloadedBytes, 0u);
    // A minute of ticks, each finding a few bytes more than the last.
    for (int i = 0; i < 70 && fake.ui.HasTimer(1); ++i) {
        fake.ui.Tick(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(fake.ui.HasTimer(1));
    launcher->run.JoinAll();

    EXPECT_THAT(Journal(),
                ElementsAre("CleckStartGame", "BaseVer:7.0.1", "Download Start",
                            ::testing::StartsWith("Download too slow"), "CLose showLoadErr"));
    EXPECT_THAT(PromptTexts(fake.dialogs),
                ElementsAre("文件下载速度缓慢，是否使用备用服务器重新下载？"));
    EXPECT_FALSE(Exists("GAME"));
}

// The operator may turn the ranged requests off: the package then comes in
// one request and is unpacked once it is whole, with the same lines.
TEST_F(ArrivingRoad, TheSettingTurnsItOff) {
    launcher->ctx.settings.unpackWhileDownloading = false;
    ServeManifest(FileMd5(tmp / "package.7z"));
    RunUpdate();
    EXPECT_EQ(PackageRequests(), 1);
    EXPECT_THAT(Journal(), Contains("Write Ver7.0.16"));
    EXPECT_TRUE(Read("GAME/ZVRM_Data/payload") == LargeGame().at("ZVRM_Data/payload"));
}

}  // namespace
}  // namespace varkoth::test
