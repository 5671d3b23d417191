// The operator's file list: its text read back as written, and lines an
// attacker or a careless tool could put in it refused.
#include "update/install/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_dir.h"

namespace varkoth {
namespace {

using test::TempDir;
using test::WriteFile;

// Sixty-four lower-case hex digits, the only digest form the parser accepts: the cases below
// refuse upper case and a 63-digit digest.
const std::string kDigest(64, 'a');

// The digest is zero except for byte 0, given as first, and byte 31, set to 0xEF. For first = 0x01
// the composed line starts "01", then 60 zeros, then "ef", as checked below.
ListedFile File(const std::string& name, std::uint64_t size, unsigned char first) {
    Sha256 digest{};
    digest[0] = first;
    digest[31] = 0xEF;
    return {name, size, digest};
}

TEST(FileListTest, ComposedTextReadsBack) {
    // The names are already in byte order (space 0x20, then '.' 0x2E, then '_' 0x5F), which the
    // parser requires. They carry spaces, brackets and non-ASCII bytes, and one size is past 32
    // bits.
    const std::vector<ListedFile> files = {File("ZVRM Data/level 1 [x].assets", 0, 0x01),
                                           File("ZVRM.exe", 123456789012ULL, 0xAB),
                                           File("ZVRM_Data/Managed/Ünïcode.dll", 7, 0xFF)};
    const std::string text = ComposeFileList("1.0.2", files);
    // "version " is 8 characters, "1.0.2" is 5 and the LF is 1, so the header line takes exactly
    // 14.
    EXPECT_EQ(text.substr(0, 14), "version 1.0.2\n");
    // The length is the LF's position minus 13, so the substring is the first file line with its
    // LF. It shows that files are written in the order given, as digest, size, then name.
    EXPECT_EQ(text.substr(14, text.find('\n', 14) - 13),
              "01" + std::string(60, '0') + "ef 0 ZVRM Data/level 1 [x].assets\n");
    std::string why;
    const auto list = ParseFileList(text, &why);
    ASSERT_TRUE(list) << why;
    EXPECT_EQ(list->version, "1.0.2");
    EXPECT_EQ(list->files, files);
    // The total is the sum of the sizes: 0 + 123456789012 + 7 = 123456789019.
    EXPECT_EQ(list->totalBytes, 123456789019ULL);
    // The list name joins the prefix, the optional suffix and "_files.txt".
    EXPECT_EQ(FileListName("ZVRM", ""), "ZVRM_files.txt");
    EXPECT_EQ(FileListName("ZVRM", "_64"), "ZVRM_64_files.txt");
    // A game of no file.
    EXPECT_TRUE(ParseFileList("version 1\n"));
}

TEST(FileListTest, RefusesLinesThatBreakTheFormat) {
    const std::string head = "version 1.0.2\n";
    const std::string good = kDigest + " 10 ZVRM.exe\n";
    struct Case {
        const char* what;
        std::string text;
        const char* failure;
    };
    const Case cases[] = {
        {"empty", "", "line 0: no version line"},
        {"no version line", good, "line 1: not \"version <game version>\""},
        {"an empty version", "version \n" + good, "line 1: not \"version <game version>\""},
        {"no final LF", head + kDigest + " 10 ZVRM.exe", "line 0: the last line has no LF"},
        {"a CR", head + kDigest + " 10 ZVRM.exe\r\n", "line 0: a CR in the list"},
        {"an empty line", head + "\n" + good, "line 2: not \"<sha256> <size> <name>\""},
        {"no name", head + kDigest + " 10\n", "line 2: not \"<sha256> <size> <name>\""},
        {"an empty name", head + kDigest + " 10 \n", "line 2: the name may not stand in a list"},
        {"upper-case digest", head + std::string(64, 'A') + " 10 x\n",
         "line 2: the digest is not 64 lower-case hex digits"},
        {"a short digest", head + std::string(63, 'a') + " 10 x\n",
         "line 2: not \"<sha256> <size> <name>\""},
        {"two blanks", head + kDigest + "  10 x\n", "line 2: the size is not a decimal number"},
        {"a signed size", head + kDigest + " -1 x\n", "line 2: the size is not a decimal number"},
        {"a leading zero", head + kDigest + " 010 x\n", "line 2: the size is not a decimal number"},
        {"a size past 64 bits", head + kDigest + " 18446744073709551616 x\n",
         "line 2: the size is not a decimal number"},
        {"out of order", head + kDigest + " 1 b\n" + kDigest + " 1 a\n",
         "line 3: the names are not in byte order, each once"},
        {"twice", head + good + good, "line 3: the names are not in byte order, each once"},
    };
    // Each case must be refused with exactly the expected reason, not just refused.
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(ParseFileList(c.text, &why)) << c.what;
        EXPECT_EQ(why, c.failure) << c.what;
    }
    // Names that would reach outside the folder, or mean another file than
    // they show.
    for (const std::string& name : std::vector<std::string>{
             "/etc/passwd", "../x", "a/../../x", "a/..", "./x", "a/./x", "a//x", "a/", "a\\..\\x",
             std::string("a\0b", 3), "a\tb", "a\x7F", std::string(kMaxListedName + 1, 'n')}) {
        // IsListedName and ParseFileList refuse the same names. These cover absolute paths, "."
        // and ".." segments, empty segments, a trailing slash, backslashes, control bytes and DEL,
        // and one byte past kMaxListedName.
        EXPECT_FALSE(IsListedName(name)) << name;
        std::string why;
        EXPECT_FALSE(ParseFileList(head + kDigest + " 1 " + name + "\n", &why)) << name;
    }
    // Dots are accepted inside a segment or leading a folder name, and spaces are accepted
    // anywhere.
    for (const char* name : {"x", "a/b/c", "..a", "a..", ".hidden/x", "a b/ c "})
        EXPECT_TRUE(IsListedName(name)) << name;
}

TEST(FileListTest, ReadsAFileWithinTheLimit) {
    TempDir dir;
    const std::string text = "version 2\n" + kDigest + " 3 a/b\n";
    WriteFile(dir / "list.txt", text);
    std::string why;
    const auto list = ReadFileList(dir / "list.txt", &why);
    ASSERT_TRUE(list) << why;
    EXPECT_EQ(list->files.size(), 1u);

    // A missing file is refused with the reason "cannot read <path>".
    EXPECT_FALSE(ReadFileList(dir / "missing.txt", &why));
    EXPECT_EQ(why, "cannot read " + (dir / "missing.txt"));
    EXPECT_FALSE(ReadFileList(dir.path(), &why));  // a folder
    // Over the limit: refused by its size, before a byte is read (the file
    // is sparse and would not parse anyway).
    WriteFile(dir / "huge.txt", "");
    // truncate makes a sparse file one byte past kFileListLimit. ReadFileList must refuse it by
    // its size alone.
    ASSERT_EQ(::truncate((dir / "huge.txt").c_str(), kFileListLimit + 1), 0);
    EXPECT_FALSE(ReadFileList(dir / "huge.txt", &why));
    EXPECT_EQ(why, (dir / "huge.txt") + " is over 33554432 bytes");
}

}  // namespace
}  // namespace varkoth
