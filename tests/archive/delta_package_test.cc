// Delta packages made by the packaging tool's own code from real files and
// applied by the confined unpacker: each kind of change rebuilt byte for
// byte, a base that is not the listed one refused, hostile and damaged
// packages ended with their codes, large files cut into frames, and the
// applier's memory bounded by the frame, not the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/apply_delta_package.h"
#include "archive/delta_format.h"
#include "archive/landlock_ruleset.h"
#include "archive/unpack_report.h"
#include "delta_package.h"
#include "package_plan.h"
#include "platform/digest.h"
#include "platform/file_digest.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using mkpackage::DeltaSettings;
using test::ReadFile;
using test::TempDir;
using test::TreeSnapshot;
using test::WriteFile;

// Bytes that do not compress, the same for the same seed.
std::string Noise(std::size_t size, std::uint32_t seed) {
    // Each step is a linear congruential update, and the byte is taken from the seed's top eight
    // bits, so the same seed always yields the same bytes.
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245U + 12345U;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// A CSV text of rows data rows under one header line; only rows where row % 97 == 0 take the
// edited offset in their price, so Table(20000, 0) and Table(20100, 5) differ in those rows (row
// 97: price 7.97 becomes 12.97) and in 100 added rows.
std::string Table(int rows, int edited) {
    std::string text = "id,name,price,stock\n";
    for (int row = 0; row < rows; ++row)
        text += std::to_string(row) + ",item" + std::to_string(row * 7919 % 104729) + "," +
                std::to_string((row * 31 + (row % 97 == 0 ? edited : 0)) % 1000) + "." +
                std::to_string(row % 100) + "," + std::to_string(row * row % 613) + "\n";
    return text;
}

// Exit code and captured diagnostics of one apply run; code stays -1 only if ApplyDeltaPackage
// never returned a value.
struct Applied {
    int code = -1;
    std::string output;
};

// options is taken by value, so pointing its diagnostics at the memory stream leaves the caller's
// options untouched.
Applied Apply(const std::string& output, const std::string& base, const std::string& package,
              ExtractOptions options = {}) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&buffer, &size);
    options.diagnostics = stream;
    Applied run;
    run.code = ApplyDeltaPackage(output, base, package, options);
    // open_memstream only publishes buffer and size once the stream is flushed or closed, so the
    // stream must be closed before they are read.
    std::fclose(stream);
    run.output.assign(buffer, size);
    std::free(buffer);
    return run;
}

mkpackage::DeltaPackageResult Make(const std::string& package, const std::string& next,
                                   const std::string& base, DeltaSettings settings = {}) {
    // The package lists only the files of next that ChangedFiles picks from next's full listing
    // against base.
    const auto files = mkpackage::ChangedFiles(next, base, mkpackage::ListFiles(next, nullptr));
    return mkpackage::MakeDeltaPackage(package, next, base, files, settings);
}

// The frame headers of a package, in order.
std::vector<DeltaFrame> Frames(const std::string& package) {
    const std::string bytes = ReadFile(package);
    // Frames begin right after the fixed prologue and the list whose length the prologue records.
    std::size_t at = kDeltaPrologueBytes + *ReadDeltaPrologue(bytes).listBytes;
    std::vector<DeltaFrame> frames;
    while (at < bytes.size()) {
        frames.push_back(*ReadDeltaFrame(bytes.substr(at, kDeltaFrameHeaderBytes)));
        // Each header is followed by its packedBytes of payload, so the next header starts after
        // both.
        at += kDeltaFrameHeaderBytes + frames.back().packedBytes;
    }
    return frames;
}

// The base and the next version of a small game, and its delta package.
struct Versions {
    // dir is declared first because members are initialised in order and the paths below are built
    // from it.
    TempDir dir;
    std::string base = dir / "base";
    std::string next = dir / "next";
    std::string out = dir / "out";
    std::string package = dir / "ZVRM_d.vkd";
};

// An asset bundle with blocks inserted, removed and edited, a table with
// fields edited and rows added, a program, a file new in this version, one
// emptied and one replaced by unrelated text.
void LayOutVersions(const Versions& v) {
    // A 3 MiB bundle: 64 KiB inserted at 1 MiB, 32 KiB removed at 2 MiB in the shifted bytes, and
    // 4 KiB overwritten at 500 KiB.
    std::string assets = Noise(3 << 20, 1);
    WriteFile(v.base + "/ZVRM_Data/level0.assets", assets);
    assets.insert(1 << 20, Noise(64 << 10, 2));
    assets.erase(2 << 20, 32 << 10);
    assets.replace(500 << 10, 4096, Noise(4096, 3));
    WriteFile(v.next + "/ZVRM_Data/level0.assets", assets);
    WriteFile(v.base + "/ZVRM_Data/table.csv", Table(20000, 0));
    WriteFile(v.next + "/ZVRM_Data/table.csv", Table(20100, 5));
    // The built unpacker serves as a real program, so the delta works on real machine code.
    std::string program = ReadFile(std::string(VARKOTH_BIN_DIR) + "/varkoth-unpack");
    WriteFile(v.base + "/ZVRM", program);
    program.replace(program.size() / 2, 300, Noise(300, 4));
    program.insert(program.size() / 3, "a new function's code");
    WriteFile(v.next + "/ZVRM", program);
    ::chmod((v.next + "/ZVRM").c_str(), 0755);
    // Exists only in next, so the package has no base bytes to work from.
    WriteFile(v.next + "/ZVRM_Data/Managed/added.dll", Noise(10000, 5));
    WriteFile(v.base + "/emptied.txt", "something");
    WriteFile(v.next + "/emptied.txt", "");
    WriteFile(v.base + "/replaced.txt", Noise(50000, 6));
    WriteFile(v.next + "/replaced.txt", std::string(50000, 'z'));
    WriteFile(v.base + "/same.txt", "unchanged");
    WriteFile(v.next + "/same.txt", "unchanged");
}

// The files of next that differ from base, as the package must rebuild them.
std::map<std::string, std::string> ChangedTree(const Versions& v) {
    // same.txt is identical in both versions, so the package never writes it and it must not
    // appear in the expected output.
    auto tree = TreeSnapshot(v.next, true);
    tree.erase("same.txt");
    return tree;
}

TEST(DeltaPackageTest, RebuildsEveryKindOfChangeFromTheBase) {
    Versions v;
    LayOutVersions(v);
    DeltaSettings settings;
    // Level 9 is used here so the size bound below tests how well the changes compress.
    settings.level = 9;
    const auto made = Make(v.package, v.next, v.base, settings);
    ASSERT_TRUE(made.ok) << made.message;
    std::map<std::string, DeltaMethod> methods;
    for (const DeltaFile& file : made.files)
        methods[file.name] = file.method;
    methods.erase("replaced.txt");  // either form: 'z's compress to nothing in both
    EXPECT_EQ(methods, (std::map<std::string, DeltaMethod>{
                           {"ZVRM", DeltaMethod::kDelta},
                           {"ZVRM_Data/level0.assets", DeltaMethod::kDelta},
                           {"ZVRM_Data/table.csv", DeltaMethod::kDelta},
                           {"ZVRM_Data/Managed/added.dll", DeltaMethod::kWhole},
                           {"emptied.txt", DeltaMethod::kWhole}}));
    // What changed, not what the files hold: 64 KiB of new noise, 10 kB of
    // a new file, small edits.
    EXPECT_LT(made.bytes, 120u << 10);

    // v.out starts empty, so afterwards it holds exactly the files the package rebuilt.
    const Applied applied = Apply(v.out, v.base, v.package);
    ASSERT_EQ(applied.code, 0) << applied.output;
    EXPECT_EQ(TreeSnapshot(v.out, true), ChangedTree(v));
    // The diagnostics name each file as it is applied.
    EXPECT_NE(applied.output.find("ZVRM_Data/table.csv"), std::string::npos);

    // Applied over the base itself, each file replaced only once all check.
    ASSERT_EQ(Apply(v.base, v.base, v.package).code, 0);
    // Reading and writing the same folder must still end equal to next, so no file can be
    // overwritten while others still read it as their base.
    EXPECT_EQ(TreeSnapshot(v.base, true), TreeSnapshot(v.next, true));
}

TEST(DeltaPackageTest, ABaseThatIsNotTheListedOneChangesNothing) {
    struct Case {
        std::string name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*spoil)(const std::string& file);
    };
    const std::vector<Case> cases = {
        {"one byte other",
         [](const std::string& file) {
             std::string bytes = ReadFile(file);
             bytes[bytes.size() / 2] ^= 1;
             WriteFile(file, bytes);
         }},
        {"shorter", [](const std::string& file) { fs::resize_file(file, 1000); }},
        {"missing", [](const std::string& file) { fs::remove(file); }},
        {"a link to the right bytes",
         [](const std::string& file) {
             fs::rename(file, file + ".real");
             fs::create_symlink(fs::path(file).filename().string() + ".real", file);
         }},
    };
    Versions v;
    LayOutVersions(v);
    DeltaSettings settings;
    settings.level = 3;
    ASSERT_TRUE(Make(v.package, v.next, v.base, settings).ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        // Each case spoils a fresh copy, so the shared base stays intact for the next case.
        fs::copy(v.base, work / "base", fs::copy_options::recursive);
        c.spoil(work / "base/ZVRM_Data/table.csv");
        // A file already at the target path must survive a refused package unchanged.
        WriteFile(work / "out/ZVRM_Data/table.csv", "what was there");
        const auto before = TreeSnapshot(work / "out");
        const Applied applied = Apply(work / "out", work / "base", v.package);
        // Every spoiled form, even a symlink whose target holds the right bytes, counts as a base
        // that cannot be opened.
        EXPECT_EQ(applied.code, kExtractCannotOpenInput) << applied.output;
        EXPECT_NE(applied.output.find("ZVRM_Data/table.csv"), std::string::npos);
        EXPECT_EQ(TreeSnapshot(work / "out"), before);
    }
}

std::string ZstdFrame(const std::string& bytes, bool declareSize = true) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // With the flag off the frame header leaves out the content size, which the no-size case
    // needs.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, declareSize ? 1 : 0);
    // compressBound is sized so the whole frame fits in one buffer, and the loop only has to
    // repeat until ZSTD_e_end reports nothing left to flush.
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_end) > 0) {
    }
    ZSTD_freeCCtx(cctx);
    out.resize(output.pos);
    return out;
}

std::string Sha256(const std::string& bytes) {
    Digest digest(DigestKind::kSha256);
    digest.Update(bytes);
    return digest.HexDigest();
}

// A package of one file made whole from the given frames.
std::string OneFilePackage(const DeltaFile& file, const std::vector<std::string>& frames) {
    // The prologue records the list's byte length, so the list must be composed first.
    const std::string list = ComposeDeltaList({file});
    std::string package = ComposeDeltaPrologue(static_cast<std::uint32_t>(list.size())) + list;
    for (const std::string& frame : frames)
        package += frame;
    return package;
}

// claimed is the target size the frame header states, kept apart from the real size of the zstd
// data.
std::string WholeFrame(std::uint32_t claimed, const std::string& packed) {
    return ComposeDeltaFrame(
               {FrameKind::kWhole, claimed, static_cast<std::uint32_t>(packed.size()), 0, 0}) +
           packed;
}

TEST(DeltaPackageTest, HostilePackagesEndWithTheirCodeAndPlaceNothing) {
    Versions v;
    LayOutVersions(v);
    DeltaSettings settings;
    settings.level = 3;
    settings.frameBytes = 1 << 20;
    ASSERT_TRUE(Make(v.package, v.next, v.base, settings).ok);
    const std::string real = ReadFile(v.package);
    const std::uint32_t listBytes = *ReadDeltaPrologue(real).listBytes;
    const std::string list = real.substr(kDeltaPrologueBytes, listBytes);
    const std::size_t framesAt = kDeltaPrologueBytes + listBytes;
    // Keeps the real frames but puts an edited list in front, with a prologue that matches the new
    // list length.
    auto withList = [&](std::string text) {
        return ComposeDeltaPrologue(static_cast<std::uint32_t>(text.size())) + text +
               real.substr(framesAt);
    };
    auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
        // Edits only the first match; the tests pick strings that occur once in the list.
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string tableSize = std::to_string(fs::file_size(v.next + "/ZVRM_Data/table.csv"));
    const std::string tableSha = FileDigest(v.next + "/ZVRM_Data/table.csv", DigestKind::kSha256);

    // A frame whose zstd header claims 1000 bytes and whose blocks make 100000.
    const std::string noise = Noise(100000, 7);
    std::string lying = ZstdFrame(noise);
    ASSERT_EQ(ZSTD_getFrameContentSize(lying.data(), lying.size()), noise.size());
    // Byte 4 is the zstd frame header descriptor, whose top two bits give the size of the
    // content-size field.
    const int fcsField = static_cast<unsigned char>(lying[4]) >> 6;
    ASSERT_EQ(fcsField, 2);  // four bytes after the descriptor (and the window byte)
    // Bit 0x20 is the single-segment flag: when it is set no window byte follows, so the size
    // field starts at 5 rather than 6.
    const std::size_t fcsAt = (static_cast<unsigned char>(lying[4]) & 0x20) ? 5 : 6;
    lying.replace(fcsAt, 4, std::string("\xe8\x03\0\0", 4));
    ASSERT_EQ(ZSTD_getFrameContentSize(lying.data(), lying.size()), 1000u);
    // Listed as 1000 bytes with the digest of noise's first 1000 bytes, so only a frame that makes
    // exactly those bytes could pass.
    DeltaFile small{DeltaMethod::kWhole,          0644, "small.bin", false, 0, {}, 1000,
                    Sha256(noise.substr(0, 1000))};

    struct Case {
        std::string name;
        std::string package;
        int code;
        // UINT64_MAX leaves the output space unlimited; only the last case narrows it.
        std::uint64_t outputBytes = UINT64_MAX;
        // An empty string is found at offset 0, so a case without a phrase passes the diagnostics
        // check.
        std::string said = "";  // in the diagnostics
    };
    std::vector<Case> cases = {
        {"the list claims a smaller target than the frames make",
         withList(replaced(list, " " + tableSize + " ",
                           " " + std::to_string(std::stoull(tableSize) - 1) + " ")),
         kExtractOtherError, UINT64_MAX, "write more than its listed size"},
        {"a frame's zstd header claims less than its blocks make",
         OneFilePackage(small, {WholeFrame(1000, lying)}), kExtractOtherError, UINT64_MAX,
         "small.bin"},
        {"a frame declares no size",
         OneFilePackage(small, {WholeFrame(1000, ZstdFrame(noise.substr(0, 1000), false))}),
         kExtractOtherError},
        {"a frame beyond the listed size",
         OneFilePackage(small, {WholeFrame(1001, ZstdFrame(noise.substr(0, 1001)))}),
         kExtractOtherError},
        {"the target's SHA-256 is another", withList(replaced(list, tableSha, Sha256("other"))),
         kExtractCrcError},
        {"a name leaves the output folder",
         withList(replaced(list, "ZVRM_Data/table.csv", "../escaped.csv")), kExtractOtherError},
        {"bytes after the last frame", real + "x", kExtractOtherError},
        {"a newer format", replaced(real, std::string(kDeltaMagic), "VKDELTA\x02"),
         kExtractUnsupported},
        {"not a delta package", ReadFile(v.next + "/ZVRM_Data/table.csv"), kExtractOtherError},
        {"files larger than the space granted", real, kExtractCannotWrite, 1 << 20},
    };
    // Cut short anywhere: in the prologue, the list, a frame header, a frame.
    for (const std::size_t at : {std::size_t{5}, framesAt - 10, framesAt + 3, framesAt + 100,
                                 real.size() / 2, real.size() - 1})
        cases.push_back({"cut at " + std::to_string(at), real.substr(0, at), kExtractOtherError});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        WriteFile(work / "out/ZVRM_Data/table.csv", "what was there");
        WriteFile(work / "package.vkd", c.package);
        // The snapshot covers the whole work folder, the package included, so a leftover temporary
        // name anywhere also fails the case.
        const auto before = TreeSnapshot(work.path());
        ExtractOptions options;
        options.outputBytes = c.outputBytes;
        const Applied applied = Apply(work / "out", v.base, work / "package.vkd", options);
        EXPECT_EQ(applied.code, c.code) << applied.output;
        EXPECT_NE(applied.output.find(c.said), std::string::npos) << applied.output;
        EXPECT_EQ(TreeSnapshot(work.path()), before);  // no partial names either
    }
}

TEST(DeltaPackageTest, CutsALargeFileIntoFramesEachAgainstAWindowOfTheBase) {
    Versions v;
    std::string assets = Noise(1 << 20, 8);
    WriteFile(v.base + "/level.assets", assets);
    // The 8 KiB inserted at the front moves every later byte, so each frame must find its bytes at
    // a shifted place in the base.
    assets.insert(0, Noise(8 << 10, 9));  // everything after it shifts
    assets.erase(900 << 10, 8 << 10);
    WriteFile(v.next + "/level.assets", assets);
    DeltaSettings settings;
    settings.level = 9;
    settings.frameBytes = 64 << 10;
    const auto made = Make(v.package, v.next, v.base, settings);
    ASSERT_TRUE(made.ok) << made.message;
    const std::vector<DeltaFrame> frames = Frames(v.package);
    // 1 MiB + 8 KiB - 8 KiB is 1 MiB, and 1 MiB in 64 KiB frames is 16 frames.
    ASSERT_EQ(frames.size(), 16u);
    std::uint64_t madeBytes = 0;
    for (const DeltaFrame& frame : frames) {
        EXPECT_EQ(frame.kind, FrameKind::kDelta);
        // Each frame's window is 192 KiB, three times the frame size, and the asserts check this
        // for every frame.
        EXPECT_EQ(frame.windowBytes, 192u << 10);
        madeBytes += frame.targetBytes;
    }
    EXPECT_EQ(madeBytes, assets.size());
    // Every frame found its bytes in its window: only the new block costs.
    EXPECT_LT(made.bytes, 12u << 10);
    const Applied applied = Apply(v.out, v.base, v.package);
    ASSERT_EQ(applied.code, 0) << applied.output;
    EXPECT_EQ(ReadFile(v.out + "/level.assets"), assets);
}

// The applier in a box smaller than the file: with small frames it needs one
// window and one frame, so the file applies; one frame against the whole
// base cannot.
TEST(DeltaPackageTest, AppliesAFileLargerThanItsAddressSpace) {
    Versions v;
    constexpr std::size_t kFile = 160 << 20;
    std::string assets = Noise(kFile, 10);
    WriteFile(v.base + "/big.assets", assets);
    // Ten 100-byte edits, at 1 MiB and then every 16 MiB up to 145 MiB, each seeded by its offset,
    // so they differ from one another.
    for (std::size_t at = 1 << 20; at < kFile; at += 16 << 20)
        assets.replace(at, 100, Noise(100, static_cast<std::uint32_t>(at)));
    WriteFile(v.next + "/big.assets", assets);
    ExtractOptions box;
    // 128 MiB is below the 160 MiB file, so an applier holding the whole base or target at once
    // cannot fit.
    box.memoryBytes = 128ULL << 20;

    DeltaSettings framed;
    framed.level = 1;
    framed.frameBytes = 8 << 20;
    // With 8 MiB frames the applier holds one window and one frame at a time.
    ASSERT_TRUE(Make(v.package, v.next, v.base, framed).ok);
    const Applied applied = Apply(v.out, v.base, v.package, box);
    ASSERT_EQ(applied.code, 0) << applied.output;
    EXPECT_EQ(fs::file_size(v.out + "/big.assets"), kFile);
    EXPECT_EQ(FileDigest(v.out + "/big.assets", DigestKind::kSha256),
              FileDigest(v.next + "/big.assets", DigestKind::kSha256));
    fs::remove_all(v.out);

    DeltaSettings whole;
    whole.level = 1;
    // Without frameBytes the whole file forms one frame against the whole base.
    ASSERT_TRUE(Make(v.package, v.next, v.base, whole).ok);
    const Applied unframed = Apply(v.out, v.base, v.package, box);
    EXPECT_EQ(unframed.code, kExtractNoMemory) << unframed.output;
    // The failed run must leave no output folder.
    EXPECT_FALSE(fs::exists(v.out));
}

// In its box the applier reads below the base folder and nowhere else.
TEST(DeltaPackageTest, TheBoxReadsOnlyTheBaseFolder) {
    if (LandlockAbi() == 0)
        GTEST_SKIP() << "this kernel offers no Landlock";
    Versions v;
    WriteFile(v.base + "/Data/base.txt", "base");
    WriteFile(v.dir / "beside.txt", "not the base");
    // A prologue with an empty list is a package with nothing to apply, so only the probe's result
    // matters.
    WriteFile(v.package, ComposeDeltaPrologue(0));
    for (const auto& [path, code] :
         {std::pair{v.base + "/Data/base.txt", 0}, std::pair{v.dir / "beside.txt", 1}}) {
        ExtractOptions options;
        options.unpackerArguments = {"--probe-read", path};
        EXPECT_EQ(Apply(v.out, v.base, v.package, options).code, code) << path;
    }
}

}  // namespace
}  // namespace varkoth
