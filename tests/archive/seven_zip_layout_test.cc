#include "archive/seven_zip_layout.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/seven_zip_listing.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Packs folder/in into folder/p.7z with 7zz and the given switches.
std::string Pack(const TempDir& dir, const std::string& switches) {
    const std::string command = "cd '" + dir.path() + "/in' && 7zz a -t7z " + switches +
                                " ../p.7z . -bd -bso0 -bse0 -bsp0 >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(dir / "p.7z");
}

// A game-like tree: folders, an empty file, text files and a few larger ones.
void MakeTree(const TempDir& dir) {
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the quest log\n";
    WriteFile(dir / "in/ZVRM.exe", "MZ" + text);
    WriteFile(dir / "in/ZVRM_Data/empty.txt", "");
    for (int i = 0; i < 9; ++i)
        WriteFile(dir / ("in/ZVRM_Data/Managed/lib" + std::to_string(i) + ".dll"),
                  text.substr(static_cast<std::size_t>(i) * 1000) + std::to_string(i));
    std::filesystem::create_directories(dir / "in/ZVRM_Data/Empty folder");
}

// For each folder with data, the index of its first entry in libarchive's
// order, as libarchive and 7zz's listing see the package: the entries in
// order, and the block of each (from "7zz l -slt").
std::vector<std::uint64_t> FirstEntriesSeenBy7zz(const std::string& archivePath) {
    std::vector<std::string> names;
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), &archive_read_free);
    archive_read_support_format_7zip(reader.get());
    EXPECT_EQ(archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK)
        names.push_back(archive_entry_pathname(entry));

    std::vector<std::uint64_t> firsts;
    long lastBlock = -1;
    for (const auto& [path, block] : test::BlocksSeenBy7zz(archivePath)) {
        if (static_cast<long>(block) > lastBlock) {
            lastBlock = static_cast<long>(block);
            std::uint64_t index = 0;
            while (index < names.size() && names[index] != path)
                ++index;
            firsts.push_back(index);
        }
    }
    return firsts;
}

// The start header, tail and folders of a whole package in memory.
struct Layout {
    std::optional<ByteRange> header, tail;
    std::optional<std::vector<SevenZipFolder>> folders;
};
Layout Read(const std::string& package) {
    Layout layout;
    layout.header = EndHeaderRange(std::string_view(package).substr(0, 32), package.size());
    if (!layout.header)
        return layout;
    layout.tail =
        TailRange(std::string_view(package).substr(layout.header->begin, layout.header->size()),
                  *layout.header, package.size());
    if (!layout.tail)
        return layout;
    layout.folders = SevenZipFolders(std::string_view(package).substr(layout.tail->begin),
                                     layout.tail->begin, *layout.header);
    return layout;
}

TEST(SevenZipLayoutTest, FindsTheTailAndTheFoldersOf7zzPackages) {
    struct Case {
        const char* switches;
        bool packedHeader;
        std::size_t folders;
    };
    const Case cases[] = {
        {"-mx=1", true, 1},                   // one solid block
        {"-mx=5 -ms=3f", true, 4},            // blocks of three files
        {"-mx=1 -ms=off", true, 10},          // a block per file
        {"-mx=1 -ms=2f -mhc=off", false, 5},  // a plain end header
        {"-mx=1 -ms=3f -mf=BCJ", true, 4},    // two coders per block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        TempDir dir;
        MakeTree(dir);
        const std::string package = Pack(dir, c.switches);
        const Layout layout = Read(package);
        ASSERT_TRUE(layout.header && layout.tail && layout.folders);
        EXPECT_EQ(layout.header->end, package.size());
        EXPECT_EQ(layout.tail->begin < layout.header->begin, c.packedHeader);
        ASSERT_EQ(layout.folders->size(), c.folders);
        std::vector<std::uint64_t> firsts;
        std::uint64_t unpacked = 0;
        for (const SevenZipFolder& folder : *layout.folders) {
            firsts.push_back(folder.firstEntry);
            unpacked += folder.unpackSize;
        }
        EXPECT_EQ(firsts, FirstEntriesSeenBy7zz(dir / "p.7z"));
        std::uint64_t files = 0;  // every byte of every file, once
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "in"))
            files += entry.is_regular_file() ? entry.file_size() : 0;
        EXPECT_EQ(unpacked, files);
    }
}

TEST(SevenZipLayoutTest, DecoderMemoryFromTheCoders) {
    using namespace std::string_view_literals;
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Case {
        std::string_view id, properties;
        std::uint64_t memory;
    };
    const Case cases[] = {
        {"\x21"sv, "\x0C"sv, kMiB / 4 + kMiB},                    // LZMA2, 256 KiB
        {"\x21"sv, "\x19"sv, 24 * kMiB + kMiB},                   // LZMA2, 24 MiB
        {"\x21"sv, "\x28"sv, 0xFFFFFFFFULL + kMiB},               // LZMA2, the largest
        {"\x21"sv, "\x29"sv, kUnknownDecoderMemory},              // no such size
        {"\x03\x01\x01"sv, "\x5D\x00\x00\x00\x01"sv, 17 * kMiB},  // LZMA, 16 MiB
        {"\x03\x01\x01"sv, "\x5D"sv, kUnknownDecoderMemory},      // LZMA, cut short
        {"\x03\x04\x01"sv, "\x06\x00\x00\x00\x02"sv, 33 * kMiB},  // PPMd, 32 MiB
        {"\x04\x02\x02"sv, ""sv, 8 * kMiB},                       // BZip2
        {"\x03\x03\x01\x03"sv, ""sv, 64 * 1024},                  // x86 filter
        {"\x06\xF1\x07\x01"sv, "\x00"sv, kUnknownDecoderMemory},  // AES
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecoderMemory(c.id, c.properties), c.memory) << testing::PrintToString(c.id);

    // A folder counts all its coders; an encrypted one is not known.
    TempDir dir;
    MakeTree(dir);
    const Layout filtered = Read(Pack(dir, "-mx=1 -ms=3f -mf=BCJ"));
    ASSERT_TRUE(filtered.folders);
    for (const SevenZipFolder& folder : *filtered.folders)
        EXPECT_GT(folder.decoderMemory, kMiB) << folder.firstEntry;
    std::filesystem::remove(dir / "p.7z");
    const Layout encrypted = Read(Pack(dir, "-mx=1 -ms=3f -psecret"));
    ASSERT_TRUE(encrypted.folders);
    for (const SevenZipFolder& folder : *encrypted.folders)
        EXPECT_EQ(folder.decoderMemory, kUnknownDecoderMemory);
}

// A packed end header decodes to at most 64 MiB, so the dictionary it asks
// for (up to 4 GiB) is never taken: its folders are read in a small address
// space.
TEST(SevenZipLayoutTest, APackedHeaderAskingForAHugeDictionaryIsReadInLittleMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    MakeTree(dir);
    std::string package = Pack(dir, "-mx=1 -ms=3f");
    const auto header = EndHeaderRange(std::string_view(package).substr(0, 32), package.size());
    ASSERT_TRUE(header);
    // The header's own coder: LZMA (3 1 1) with its five property bytes.
    const std::size_t coder = package.find("\x23\x03\x01\x01\x05", header->begin);
    ASSERT_NE(coder, std::string::npos);
    package.replace(coder + 6, 4, "\xFF\xFF\xFF\xFF");
    auto read = [&] {
        const rlimit limit{256 << 20, 256 << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        const Layout layout = Read(package);
        std::_Exit(layout.folders && layout.folders->size() == 4 ? 0 : 1);
    };
    EXPECT_EXIT(read(), testing::ExitedWithCode(0), "");
}

TEST(SevenZipLayoutTest, AnEmptyPackageHasNoFolders) {
    TempDir dir;
    std::filesystem::create_directories(dir / "in/only folders/inner");
    const Layout layout = Read(Pack(dir, "-mx=1"));
    ASSERT_TRUE(layout.folders);
    EXPECT_TRUE(layout.folders->empty());
}

TEST(SevenZipLayoutTest, RefusesWhatIsNoHeaderItKnows) {
    TempDir dir;
    MakeTree(dir);
    const std::string package = Pack(dir, "-mx=1 -ms=3f");
    const Layout good = Read(package);
    ASSERT_TRUE(good.folders);

    // Start headers: short, not 7z, pointing outside the file or at nothing.
    EXPECT_FALSE(EndHeaderRange(package.substr(0, 31), package.size()));
    EXPECT_FALSE(EndHeaderRange("PK" + package.substr(2, 30), package.size()));
    EXPECT_FALSE(EndHeaderRange(package.substr(0, 32), good.header->end - 1));
    EXPECT_FALSE(EndHeaderRange(package.substr(0, 32), 31));
    std::string zeroSize = package.substr(0, 32);
    zeroSize.replace(20, 8, 8, '\0');
    EXPECT_FALSE(EndHeaderRange(zeroSize, package.size()));

    // Tails cut short or with a wrong place.
    const std::string_view all(package);
    EXPECT_FALSE(
        SevenZipFolders(all.substr(good.tail->begin + 1), good.tail->begin + 1, *good.header));
    EXPECT_FALSE(SevenZipFolders(all.substr(good.tail->begin, good.tail->size() - 1),
                                 good.tail->begin, *good.header));

    // Every single changed byte of the tail: an answer or none, never a
    // crash, a hang or a folder list that is out of order.
    const std::string tail(all.substr(good.tail->begin));
    for (std::size_t at = 0; at < tail.size(); ++at)
        for (char value : {'\x00', '\x01', '\x7F', '\x80', '\xFF'}) {
            std::string changed = tail;
            changed[at] = value;
            const auto endHeader = std::string_view(changed).substr(
                static_cast<std::size_t>(good.header->begin - good.tail->begin));
            (void)TailRange(endHeader, *good.header, package.size());
            const auto folders = SevenZipFolders(changed, good.tail->begin, *good.header);
            if (!folders)
                continue;
            for (std::size_t f = 1; f < folders->size(); ++f)
                EXPECT_LT((*folders)[f - 1].firstEntry, (*folders)[f].firstEntry);
        }
}

}  // namespace
}  // namespace varkoth
