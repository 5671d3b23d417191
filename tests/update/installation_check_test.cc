// Checking an installation against its file list on real files: what the
// size check at each start finds, what the full verify finds, its progress
// and its stop.
#include "update/install/installation_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// Builds a list entry the way the packaging tool would: name, byte size, and the SHA-256 of the
// content, computed as hex and parsed back. The dereference assumes the hex always parses.
ListedFile Listed(const std::string& name, const std::string& content) {
    Digest digest(DigestKind::kSha256);
    digest.Update(content);
    return {name, content.size(), *Sha256FromHex(digest.HexDigest())};
}

// An installation of eight files as the list has them, then each but the
// first two damaged its own way.
class InstallationCheckTest : public testing::Test {
  protected:
    void SetUp() override {
        // 3 << 20 is 3,145,728 bytes, large enough that hashing it takes several reads.
        const std::string big(3 << 20, 'g');  // several reads
        const std::vector<std::pair<std::string, std::string>> files = {
            {"ZVRM.exe", "MZ the game"},
            {"ZVRM_Data/big.assets", big},
            {"ZVRM_Data/changed.dll", "code of the game"},
            {"ZVRM_Data/empty.txt", ""},
            {"ZVRM_Data/fifo", "a fifo stands here"},
            {"ZVRM_Data/folder", "a folder stands here"},
            {"ZVRM_Data/grown.cfg", "settings"},
            {"ZVRM_Data/link", "a link stands here"},
            {"ZVRM_Data/missing.dat", "removed by hand"},
            {"ZVRM_Data/short.dat", "cut short by a power cut"},
            {"ZVRM_Data/unreadable", "no permission"},
        };
        // List entries keep this vector's order, so Index() and the expected BrokenFile lists
        // follow it: ZVRM.exe is 0, big.assets 1, and so on up to unreadable at 10.
        for (const auto& [name, content] : files) {
            list.files.push_back(Listed(name, content));
            list.totalBytes += content.size();
            WriteFile(dir / ("GAME/" + name), content);
        }
        const std::string game = dir / "GAME/ZVRM_Data/";
        std::string changed = files[2].second;
        // Flipping the low bit of byte 5 keeps the size at 16. Only hashing can find this change,
        // so CheckSizes does not report it.
        changed[5] ^= 1;  // one bit, same size
        WriteFile(game + "changed.dll", changed);
        fs::remove(game + "fifo");
        ASSERT_EQ(::mkfifo((game + "fifo").c_str(), 0644), 0);
        fs::remove(game + "folder");
        fs::create_directories(game + "folder");
        // The file grows from 8 to 18 bytes. Verify reports it as kLong, but the size check does
        // not, because that check flags only files that are short or not regular files.
        WriteFile(game + "grown.cfg", "settings, and more");
        fs::remove(game + "link");
        WriteFile(dir / "elsewhere", "a link stands here");
        // The link's target holds exactly the listed content, yet both checks report it as
        // kMissing, so a symlink never counts as the listed file.
        fs::create_symlink(dir / "elsewhere", game + "link");
        fs::remove(game + "missing.dat");
        fs::resize_file(game + "short.dat", 5);
        ::chmod((game + "unreadable").c_str(), 0);
    }

    // Finds a file's list position by its name under ZVRM_Data/, and returns SIZE_MAX if it is not
    // listed.
    std::size_t Index(const std::string& name) const {
        for (std::size_t i = 0; i < list.files.size(); ++i)
            if (list.files[i].name == "ZVRM_Data/" + name)
                return i;
        return SIZE_MAX;
    }

    TempDir dir;
    FileList list;
};

TEST_F(InstallationCheckTest, SizeCheckFindsMissingAndShortFilesOnly) {
    const std::vector<BrokenFile> expected = {
        {Index("fifo"), FileFault::kMissing},    {Index("folder"), FileFault::kMissing},
        {Index("link"), FileFault::kMissing},    {Index("missing.dat"), FileFault::kMissing},
        {Index("short.dat"), FileFault::kShort},
    };
    EXPECT_EQ(CheckSizes(dir / "GAME", list), expected);
    // No folder at all: every file is missing.
    EXPECT_EQ(CheckSizes(dir / "nothing", list).size(), list.files.size());
}

TEST_F(InstallationCheckTest, VerifyFindsEveryBrokenFileWithProgress) {
    // Root reads a file whatever its mode: then it passes as unreadable
    // would not.
    const bool root = ::geteuid() == 0;
    std::vector<BrokenFile> expected = {
        {Index("changed.dll"), FileFault::kChanged}, {Index("fifo"), FileFault::kMissing},
        {Index("folder"), FileFault::kMissing},      {Index("grown.cfg"), FileFault::kLong},
        {Index("link"), FileFault::kMissing},        {Index("missing.dat"), FileFault::kMissing},
        {Index("short.dat"), FileFault::kShort},
    };
    // Unreadable is the last listed file (index 10), so appending it keeps the expected faults in
    // list order.
    if (!root)
        expected.push_back({Index("unreadable"), FileFault::kUnreadable});
    // One and three threads must give the same faults in the same list order; ordering never
    // depends on which thread finished first.
    for (int threads : {1, 3}) {
        std::vector<int> told;
        VerifyOptions options;
        options.threads = threads;
        options.progress = [&](int percent) { told.push_back(percent); };
        const auto broken = VerifyFiles(dir / "GAME", list, options);
        ASSERT_TRUE(broken);
        EXPECT_EQ(*broken, expected) << threads << " threads";
        ASSERT_FALSE(told.empty());
        // Progress never goes backwards and always ends at exactly 100.
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(told.back(), 100);
        EXPECT_GE(told.front(), 0);
    }
    for (const BrokenFile& file : expected)
        EXPECT_NE(std::string(FaultName(file.fault)), "unknown");
}

TEST_F(InstallationCheckTest, AStoppedVerifyGivesNothing) {
    std::atomic<bool> stop{true};
    VerifyOptions options;
    options.stop = &stop;
    // A stop already set before the verify begins gives an empty optional rather than a partial
    // list.
    EXPECT_FALSE(VerifyFiles(dir / "GAME", list, options));
    // A whole installation passes.
    FileList whole;
    // Only ZVRM.exe and big.assets, the two files left undamaged, so the verify runs to completion
    // and returns an engaged but empty result.
    whole.files = {list.files[0], list.files[1]};
    options.stop = nullptr;
    const auto broken = VerifyFiles(dir / "GAME", whole, options);
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->empty());
}

}  // namespace
}  // namespace varkoth
