// What a package declares, read by the confined unpacker: the bytes of files
// and link texts and the entries, and the launcher's checks of what the
// unpacker reports.
#include "archive/package_measure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

TEST(PackageMeasureTest, CountsFilesFoldersAndTheTextsOfLinks) {
    TempDir dir;
    // Expected totals: 70,000 + 30,000 + 0 file bytes plus the 16-byte link text make 100,016; the
    // six entries are the two files, the empty file, both folders and the link.
    WriteFile(dir / "in/ZVRM.exe", std::string(70'000, 'x'));
    WriteFile(dir / "in/ZVRM_Data/level0", std::string(30'000, 'y'));
    WriteFile(dir / "in/ZVRM_Data/empty", "");
    fs::create_directories(dir / "in/ZVRM_Data/Empty folder");
    fs::create_symlink("ZVRM_Data/level0", dir / "in/level link");  // 16 bytes of text
    // -snl stores the link as a link, so its text is counted rather than the file it points to.
    const std::string command = "cd '" + (dir / "in") + "' && 7zz a -snl -mx=1 ../p.7z . -bd " +
                                "-bso0 -bse0 -bsp0 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const PackageMeasure measure = MeasurePackage(dir / "p.7z", {});
    EXPECT_EQ(measure.code, kExtractOk);
    EXPECT_EQ(measure.unpackedBytes, 100'016u);
    EXPECT_EQ(measure.entries, 6u);
}

// An unpacker that writes bytes on the report pipe and exits with status.
std::string FakeUnpacker(const TempDir& dir, const std::string& bytes, int status) {
    // Every byte becomes a three-digit octal escape, so printf inside single quotes reproduces any
    // byte, quotes and zeros included.
    std::string escaped;
    for (unsigned char byte : bytes) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        escaped += octal;
    }
    const std::string path = dir / "fake-unpack";
    fs::remove(path);
    // The script writes the report on descriptor 5, the report pipe it relies on, then exits with
    // the chosen status.
    WriteFile(path,
              "#!/bin/sh\nprintf '" + escaped + "' >&5\nexit " + std::to_string(status) + "\n");
    // Removed first and made executable again, because each case rewrites the same path.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// A frame is the kind byte, the payload length as 4 little-endian bytes, then the payload;
// Frame('R', Little(0, 4)) is 'R', 04 00 00 00, then four zeros.
std::string Frame(char kind, const std::string& payload) {
    std::string frame(1, kind);
    for (int i = 0; i < 4; ++i)
        frame.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
    return frame + payload;
}

std::string Little(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

TEST(PackageMeasureTest, TheLauncherTakesOnlyAMeasureThatKeepsTheRules) {
    TempDir dir;
    WriteFile(dir / "p.7z", "any bytes: the fake unpacker reads none");
    // A measure's payload is 16 bytes: unpacked bytes, then entries.
    const std::string measure = Frame('M', Little(123'456, 8) + Little(7, 8));
    const std::string ok = Frame('R', Little(0, 4));
    struct Case {
        const char* what;
        std::string report;
        int status;
        int code;
    };
    // Only the first case keeps every rule. The last needs no measure: a result of 7 that matches
    // exit status 7 maps to kExtractNoMemory.
    const Case cases[] = {
        {"a measure, then the result", Frame('T', "note\n") + measure + ok, 0, kExtractOk},
        {"no measure before success", ok, 0, kExtractOtherError},
        {"two measures", measure + measure + ok, 0, kExtractOtherError},
        {"a measure cut short", Frame('M', Little(1, 8)) + ok, 0, kExtractOtherError},
        {"a measure after the result", ok + measure, 0, kExtractOtherError},
        {"an exit status that differs", measure + ok, 3, kExtractOtherError},
        {"a header the box stopped", Frame('R', Little(7, 4)), 7, kExtractNoMemory},
    };
    for (const Case& c : cases) {
        ExtractOptions options;
        options.unpacker = FakeUnpacker(dir, c.report, c.status);
        const PackageMeasure got = MeasurePackage(dir / "p.7z", options);
        EXPECT_EQ(got.code, c.code) << c.what;
        // Numbers count only when the result is kExtractOk; every refused report leaves both at
        // zero.
        const bool taken = c.code == kExtractOk;
        EXPECT_EQ(got.unpackedBytes, taken ? 123'456u : 0u) << c.what;
        EXPECT_EQ(got.entries, taken ? 7u : 0u) << c.what;
    }
}

}  // namespace
}  // namespace varkoth
