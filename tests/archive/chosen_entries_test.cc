// Some entries of a package alone, for a repair: where the layout reader puts
// each entry's data and each folder's packed streams, the runs that read only
// the folders of the chosen entries, and real 7zz packages with holes where
// the other folders lie, mapped and unpacked by the confined unpacker.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/entry_list.h"
#include "archive/extract_package.h"
#include "archive/extract_result.h"
#include "archive/folder_runs.h"
#include "archive/package_map.h"
#include "archive/seven_zip_layout.h"
#include "support/noise.h"
#include "support/seven_zip_listing.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::Noise;
using test::ReadFile;
using test::TempDir;
using test::TreeSnapshot;
using test::WriteFile;

// An entry as libarchive lists it.
struct Listed {
    std::string name;
    bool file = false;
    std::uint64_t size = 0;
};

std::vector<Listed> ListWithLibarchive(const std::string& path) {
    std::vector<Listed> entries;
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), &archive_read_free);
    archive_read_support_format_7zip(reader.get());
    EXPECT_EQ(archive_read_open_filename(reader.get(), path.c_str(), 1 << 16), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK)
        entries.push_back({archive_entry_pathname(entry), archive_entry_filetype(entry) == AE_IFREG,
                           static_cast<std::uint64_t>(archive_entry_size(entry))});
    return entries;
}

// For each file path, the block 7zz's own listing puts it in.
std::map<std::string, std::uint64_t> BlockOfEach(const std::string& path) {
    std::map<std::string, std::uint64_t> blocks;
    for (const auto& [name, block] : test::BlocksSeenBy7zz(path))
        blocks[name] = block;
    return blocks;
}

// A game-like tree: random and text files in nested folders, empty files
// between them and an empty folder.
void MakeTree(const std::string& root) {
    std::string text;
    for (int i = 0; text.size() < 150000; ++i)
        text += "quest " + std::to_string(i * 7919 % 4001) + " of the guild\n";
    WriteFile(root + "/ZVRM.exe", "MZ" + Noise(90000, 1));
    WriteFile(root + "/ZVRM_Data/a_empty.txt", "");
    for (int i = 0; i < 9; ++i)
        WriteFile(
            root + "/ZVRM_Data/" + (i % 2 ? "Managed" : "Assets") + "/part" + std::to_string(i),
            (i % 3 ? text : Noise(120000, 10 + i)) + std::to_string(i));
    WriteFile(root + "/ZVRM_Data/Managed/z_empty.cfg", "");
    fs::create_directories(root + "/ZVRM_Data/Empty folder");
}

std::string Pack(const std::string& folder, const std::string& archive,
                 const std::string& switches) {
    const std::string command = "cd '" + folder + "' && 7zz a -t7z " + switches + " '" + archive +
                                "' . -bd -bso0 -bse0 -bsp0 >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return archive;
}

// The contents as a launcher reads them from the package's own bytes.
std::optional<SevenZipContents> ContentsOf(const std::string& package, ByteRange* tailOut = nullptr,
                                           ByteRange* headerOut = nullptr) {
    const auto header = EndHeaderRange(std::string_view(package).substr(0, 32), package.size());
    if (!header)
        return std::nullopt;
    const auto tail = TailRange(std::string_view(package).substr(header->begin, header->size()),
                                *header, package.size());
    if (!tail)
        return std::nullopt;
    if (tailOut != nullptr)
        *tailOut = *tail;
    if (headerOut != nullptr)
        *headerOut = *header;
    return SevenZipContentsOf(std::string_view(package).substr(tail->begin), tail->begin, *header);
}

TEST(SevenZipContentsTest, PackedRangesAndEntriesOf7zzPackages) {
    const char* const cases[] = {"-mx=1 -ms=3f", "-mx=1 -ms=off", "-mx=1 -ms=4f -mf=BCJ2",
                                 "-mx=1 -ms=2f -mhc=off", "-mx=1"};
    for (const char* switches : cases) {
        SCOPED_TRACE(switches);
        TempDir dir;
        MakeTree(dir / "in");
        const std::string path = Pack(dir / "in", dir / "p.7z", switches);
        const std::string package = ReadFile(path);
        ByteRange tail, header;
        const auto contents = ContentsOf(package, &tail, &header);
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->folders, *SevenZipFolders(std::string_view(package).substr(tail.begin),
                                                      tail.begin, header));
        // The folders' streams fill the package from the start header to
        // the tail, one after another.
        ASSERT_EQ(contents->packed.size(), contents->folders.size());
        std::uint64_t at = kSevenZipStartHeaderSize;
        for (const ByteRange& packed : contents->packed) {
            EXPECT_EQ(packed.begin, at);
            EXPECT_LT(packed.begin, packed.end);
            at = packed.end;
        }
        EXPECT_EQ(at, tail.begin);

        // Which entries have data, and in which folder, as libarchive and
        // 7zz see them.
        const std::vector<Listed> listed = ListWithLibarchive(path);
        const auto blocks = BlockOfEach(path);
        ASSERT_EQ(contents->withData.size(), listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            SCOPED_TRACE(listed[i].name);
            EXPECT_EQ(contents->withData[i], listed[i].file && listed[i].size > 0);
            const auto folder = FolderOfEntry(*contents, i);
            EXPECT_EQ(folder.has_value(), contents->withData[i]);
            if (folder) {
                EXPECT_EQ(*folder, blocks.at(listed[i].name));
            }
        }
        EXPECT_FALSE(FolderOfEntry(*contents, listed.size()));
    }
}

TEST(SevenZipContentsTest, PackedStreamsThatDoNotLieBeforeTheTailGiveNothing) {
    TempDir dir;
    MakeTree(dir / "in");
    // A plain end header, so its pack sizes can be found and changed.
    const std::string good = ReadFile(Pack(dir / "in", dir / "p.7z", "-mx=1 -ms=3f -mhc=off"));
    ByteRange tail, header;
    ASSERT_TRUE(ContentsOf(good, &tail, &header));
    // Claiming the tail as part of a folder: the header tells where the
    // packed streams start (kPackInfo, 0x06, then the position).
    const std::size_t packInfo = good.find('\x06', header.begin + 2);
    ASSERT_NE(packInfo, std::string::npos);
    std::string changed = good;
    changed[packInfo + 1] = '\x7F';  // packPos 127: the last stream passes the tail
    EXPECT_FALSE(
        SevenZipContentsOf(std::string_view(changed).substr(tail.begin), tail.begin, header));
}

TEST(ChosenRunsTest, RunsCoverTheChosenEntriesAndNoOtherFolder) {
    // Entries 0..13: 0 a folder entry, 1 and 2 in folder 0, 3 empty, 4 and 6
    // in folder 1 with the empty 5 between them, 7 empty, 8 and 9 in folder
    // 2, 10 empty, 11 and 12 in folder 3, 13 empty.
    SevenZipContents contents;
    contents.folders = {{1, 10, 1, {}}, {4, 10, 1, {}}, {8, 10, 1, {}}, {11, 10, 1, {}}};
    contents.withData = {false, true, true, false, true, false, true,
                         false, true, true, false, true, true,  false};
    struct Case {
        const char* what;
        std::vector<std::uint64_t> chosen;
        std::vector<FolderRun> runs;
    };
    const Case cases[] = {
        {"one file", {6}, {{4, 8}}},
        {"two files of one folder", {4, 6}, {{4, 8}}},
        {"folders apart", {2, 9}, {{1, 4}, {8, 11}}},
        {"folders side by side", {6, 8}, {{4, 8}, {8, 11}}},
        {"the last folder runs to the end", {12}, {{11, UINT64_MAX}}},
        {"an empty file alone, its folder not read", {7}, {{7, 8}}},
        {"an empty file in a chosen folder's run", {4, 7}, {{4, 8}}},
        {"an empty file, then a file of its folder", {5, 6}, {{4, 8}}},
        {"an empty file, then the next folder", {3, 4}, {{3, 4}, {4, 8}}},
        {"entries outside every folder's run", {0, 13}, {{0, 1}, {13, 14}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChosenRuns(contents, c.chosen), c.runs) << c.what;
    EXPECT_FALSE(ChosenRuns(contents, std::vector<std::uint64_t>{14}));
}

TEST(EntryListTest, ArgumentsReadBackAndBadTextIsRefused) {
    const std::vector<std::uint64_t> entries = {0, 1, 2, 3, 7, 9, 10, 1000000};
    const auto arguments = EntryListArguments(entries);
    ASSERT_EQ(arguments, std::vector<std::string>{"0-3,7,9-10,1000000"});
    std::vector<std::uint64_t> read;
    ASSERT_TRUE(ReadEntryList(arguments[0], read));
    EXPECT_EQ(read, entries);

    // A long list is cut into arguments the kernel takes, read as one.
    std::vector<std::uint64_t> many;
    for (std::uint64_t e = 0; e < 60000; e += 2)
        many.push_back(e);
    const auto cut = EntryListArguments(many);
    ASSERT_GT(cut.size(), 1u);
    read.clear();
    for (const std::string& argument : cut) {
        EXPECT_LE(argument.size(), kMaxEntryListArgument);
        ASSERT_TRUE(ReadEntryList(argument, read));
    }
    EXPECT_EQ(read, many);

    for (const char* bad : {"", ",", "1,", "1,,2", "3,2", "2,2", "5-3", "5-5", "-3", "1-", "x",
                            "1 ,2", "+1", "18446744073709551616", "0-18446744073709551615"}) {
        std::vector<std::uint64_t> into;
        EXPECT_FALSE(ReadEntryList(bad, into)) << bad;
    }
    // The next argument continues the list, in order.
    std::vector<std::uint64_t> into = {4};
    EXPECT_FALSE(ReadEntryList("3", into));
}

// A package of five folders, unpacked entry by entry from copies that hold
// only the start header, the tail and the folders of the chosen entries.
class ChosenEntriesTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        MakeTree(*dir_ / "src");
        package_ = Pack(*dir_ / "src", *dir_ / "p.7z", "-mx=1 -ms=3f");
        const std::string bytes = ReadFile(package_);
        contents_ = new SevenZipContents(*ContentsOf(bytes, &tail_));
        for (const Listed& entry : ListWithLibarchive(package_))
            names_.push_back(entry.name);
    }
    static void TearDownTestSuite() {
        delete contents_;
        delete dir_;
    }

    static std::uint64_t Entry(const std::string& name) {
        for (std::uint64_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name)
                return i;
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }

    // A copy of the package at its length with only the start header, the
    // tail and the given folders' packed streams in it; holes elsewhere.
    static std::string Sparse(const std::string& name, const std::set<std::size_t>& folders) {
        const std::string bytes = ReadFile(package_);
        const std::string path = *dir_ / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        auto put = [&](std::uint64_t begin, std::uint64_t end) {
            EXPECT_EQ(::pwrite(fd, bytes.data() + begin, end - begin, static_cast<off_t>(begin)),
                      static_cast<ssize_t>(end - begin));
        };
        put(0, kSevenZipStartHeaderSize);
        put(tail_.begin, tail_.end);
        for (std::size_t f : folders)
            put(contents_->packed[f].begin, contents_->packed[f].end);
        ::close(fd);
        return path;
    }

    // The folders that hold the entries' data.
    static std::set<std::size_t> FoldersOf(const std::vector<std::uint64_t>& entries) {
        std::set<std::size_t> folders;
        for (std::uint64_t entry : entries)
            if (const auto folder = FolderOfEntry(*contents_, entry))
                folders.insert(*folder);
        return folders;
    }

    // What unpacking the entries alone should leave: their files, with the
    // folders on their way.
    static std::map<std::string, std::string> Expected(const std::vector<std::string>& files) {
        std::map<std::string, std::string> tree;
        for (const std::string& file : files) {
            tree[file] = ReadFile(*dir_ / ("src/" + file));
            for (fs::path up = fs::path(file).parent_path(); !up.empty(); up = up.parent_path())
                tree[up.string()] = "<dir>";
        }
        return tree;
    }

    static inline TempDir* dir_ = nullptr;
    static inline std::string package_;
    static inline SevenZipContents* contents_ = nullptr;
    static inline ByteRange tail_;
    static inline std::vector<std::string> names_;
};

TEST_F(ChosenEntriesTest, UnpacksTheChosenEntriesFromTheirFoldersAlone) {
    ASSERT_EQ(contents_->folders.size(), 4u);
    const std::vector<std::vector<std::string>> choices = {
        {"ZVRM_Data/Managed/part3"},
        {"ZVRM.exe", "ZVRM_Data/Managed/part7"},
        {"ZVRM_Data/Assets/part2", "ZVRM_Data/Assets/part4", "ZVRM_Data/Managed/z_empty.cfg"},
        {"ZVRM_Data/a_empty.txt"},
        {"ZVRM_Data/Assets/part8", "ZVRM_Data/Managed/part1"},
    };
    for (const auto& files : choices) {
        SCOPED_TRACE(files.front());
        std::vector<std::uint64_t> entries;
        for (const std::string& file : files)
            entries.push_back(Entry(file));
        std::sort(entries.begin(), entries.end());
        const std::string sparse = Sparse("sparse.7z", FoldersOf(entries));
        TempDir out;
        ExtractOptions options;
        options.onlyEntries = entries;
        EXPECT_EQ(ExtractPackage(out / "game", sparse, options), kExtractOk);
        EXPECT_EQ(TreeSnapshot(out / "game"), Expected(files));

        // Held and written twice, as the road's one-pass install unpacks.
        options.secondOutputPrefix = out / "base";
        options.place = [] { return true; };
        EXPECT_EQ(ExtractPackage(out / "game2", sparse, options), kExtractOk);
        EXPECT_EQ(TreeSnapshot(out / "game2"), Expected(files));
        EXPECT_EQ(TreeSnapshot(out / "base"), Expected(files));
    }
}

TEST_F(ChosenEntriesTest, AnAbsentFolderOrAnEntryPastTheLastFailsAndLeavesNothing) {
    const std::uint64_t part3 = Entry("ZVRM_Data/Managed/part3");
    const std::size_t folder = *FolderOfEntry(*contents_, part3);
    std::set<std::size_t> others;
    for (std::size_t f = 0; f < contents_->folders.size(); ++f)
        if (f != folder)
            others.insert(f);
    const std::string sparse = Sparse("without.7z", others);
    struct Case {
        const char* what;
        std::vector<std::uint64_t> entries;
    };
    const Case cases[] = {
        {"its folder absent", {part3}},
        {"past the last entry", {names_.size()}},
    };
    for (const Case& c : cases) {
        TempDir out;
        ExtractOptions options;
        options.onlyEntries = c.entries;
        EXPECT_NE(ExtractPackage(out / "game", sparse, options), kExtractOk) << c.what;
        EXPECT_FALSE(fs::exists(out / "game/ZVRM_Data/Managed/part3")) << c.what;
    }
}

TEST_F(ChosenEntriesTest, TheMapFromHeadAndTailAlone) {
    const std::string sparse = Sparse("head-and-tail.7z", {});
    const std::set<std::string> wanted = {"ZVRM.exe", "ZVRM_Data/Managed/part5",
                                          "ZVRM_Data/a_empty.txt", "ZVRM_Data/Empty folder",
                                          "not/in/the/package"};
    ExtractOptions options;
    const PackageMap map = MapPackage(sparse, options, [&](std::string_view name) {
        return wanted.count(std::string(name)) != 0;
    });
    ASSERT_EQ(map.code, kExtractOk);
    EXPECT_EQ(map.entries, names_.size());
    // Files only: the folder entry of a wanted name is no file.
    std::map<std::string, MappedFile> expected;
    std::map<std::uint64_t, ByteRange> folders;
    for (const char* name : {"ZVRM.exe", "ZVRM_Data/Managed/part5", "ZVRM_Data/a_empty.txt"}) {
        const std::uint64_t entry = Entry(name);
        const auto folder = FolderOfEntry(*contents_, entry);
        expected[name] = {entry, folder ? std::optional<std::uint64_t>(*folder) : std::nullopt};
        if (folder)
            folders[*folder] = contents_->packed[*folder];
    }
    EXPECT_EQ(map.files, expected);
    EXPECT_EQ(map.folders, folders);

    // A file that is no 7z package maps to nothing.
    WriteFile(*dir_ / "not.7z", std::string(4096, 'x'));
    const PackageMap none =
        MapPackage(*dir_ / "not.7z", options, [](std::string_view) { return true; });
    EXPECT_NE(none.code, kExtractOk);
    EXPECT_TRUE(none.files.empty());
}

}  // namespace
}  // namespace varkoth
