/*
 * Tests the drive fingerprint from its parts up to the whole. The parts are the vendor-based disk
 * number, the choice of an acceptable drive, serial and model texts read from raw IDENTIFY words,
 * sysfs listings and descriptor serials, and the codec that cleans, scrambles, reorders and signs
 * the texts into a query suffix. Fixed vectors pin the exact transported bytes, and round trips
 * check that decoding inverts encoding. Temporary folders laid out like sysfs feed the probes,
 * RunFingerprint and the launcher's fingerprint thread, so no real disk is read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "identity/disk_number.h"
#include "identity/disk_probes.h"
#include "identity/drive_choice.h"
#include "identity/fingerprint.h"
#include "identity/fingerprint_codec.h"
#include "identity/identify_text.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

using test::TempDir;
using test::WriteFile;

// One key shared by the codec tests; a suffix signed with it fails the check under any other key,
// as the forged-suffix test shows.
constexpr std::string_view kKey = "Vk7q2Rx9";

// The number is a vendor base plus a value taken from the serial. Models like "WDC WD…" give
// 500000000, "MAXTOR" or "Maxtor" give 400000000 and the "IBM-" ones give 300000000. Everything
// else gives 600000000, including an empty model, lowercase "maxtor" and a bare "WDC" without the
// blank.
TEST(DiskNumber, Cases) {
    struct Case {
        std::string serial;
        std::string model;
        std::int32_t number;
    };
    const Case cases[] = {
        // "WD-W" and the character after it are skipped: "C4N1234567" remains.
        {"WD-WCC4N1234567", "WDC WD10EZEX-08WN4A0", 500000000 + 31234567},
        {"WD-W", "WDC WD10", 500000000},
        // Blanks before "WD-W" count as characters, so nothing is skipped.
        {"  WD-W1", "ST1000", 600000000 + 33621},
        // S=28, 1, "-" skipped, 2.
        {"S1-2", "QEMU HARDDISK", 600002812},
        {"abc", "x", 600001122},
        {"ABC", "x", 600001122},
        // Twenty digits overflow 64 bits; the wrapped number is negative and
        // so is its remainder.
        {"12345678901234567890", "SSD", 600000000 - 74983726},
        {"99999999999999999999", "SSD", 600000000 + 52241919},
        {"", "", 600000000},
        {"1", "IBM-DTLA-307030", 300000001},
        {"1", "IBM-WDC ", 300000001},  // first listed vendor wins
        {"1", "MAXTOR 6L040J2", 400000001},
        {"1", "Maxtor 6Y080L0", 400000001},
        {"1", "maxtor", 600000001},
        {"1", "WDC WD800BB", 500000001},
        {"1", "WDC", 600000001},
    };
    // DiskNumberText must be the decimal text of the same number, so both forms are checked on
    // every case.
    for (const Case& c : cases) {
        EXPECT_EQ(DiskNumber(c.serial, c.model), c.number) << c.serial << " / " << c.model;
        EXPECT_EQ(DiskNumberText(c.serial, c.model), std::to_string(c.number));
    }
}

// From the cases, a serial is refused only when neither its first character nor its twentieth is
// acceptable. A blank or "-" first with no twentieth character, or with "-" there, fails. "
// WD-WCC4N12" passes on its twentieth "2", and "      WD-WCC4N123456x  " passes on its twentieth
// "6".
TEST(DriveChoice, AcceptanceLooksAtFirstAndTwentiethCharacter) {
    EXPECT_TRUE(SerialAccepted("S4EWNX0R"));
    EXPECT_TRUE(SerialAccepted("          WD-WCC4N12"));  // blank first, twentieth "2"
    EXPECT_TRUE(SerialAccepted("      WD-WCC4N123456x  "));
    EXPECT_FALSE(SerialAccepted("          WD-WCC4N1-"));  // neither
    EXPECT_FALSE(SerialAccepted("  short"));
    EXPECT_FALSE(SerialAccepted(""));

    // ChosenDrive keeps the first accepted offer only: a refused offer leaves it open, and an
    // acceptable offer after the choice still returns false and changes nothing.
    ChosenDrive chosen;
    EXPECT_FALSE(chosen.Offer({"-bad", "first model"}));
    EXPECT_TRUE(chosen.Offer({"GOOD1", "second model"}));
    EXPECT_FALSE(chosen.Offer({"GOOD2", "third model"}));
    EXPECT_EQ(chosen.texts().serial, "GOOD1");
    EXPECT_EQ(chosen.texts().model, "second model");
}

// IDENTIFY words hold their first character in the high byte.
std::array<std::uint8_t, kIdentifyBytes> IdentifyData(const std::string& serial,
                                                      const std::string& model) {
    // The serial goes in words 10 to 19 (20 bytes) and the model in words 27 to 46 (40 bytes),
    // padded with blanks. Each pair is stored second character first, so "WD" at word 10 puts 'D'
    // in byte 20 and 'W' in byte 21.
    std::array<std::uint8_t, kIdentifyBytes> data{};
    auto put = [&](int firstWord, std::string text, std::size_t width) {
        text.resize(width, ' ');
        for (std::size_t i = 0; i < width; i += 2) {
            data[2 * firstWord + i] = static_cast<std::uint8_t>(text[i + 1]);
            data[2 * firstWord + i + 1] = static_cast<std::uint8_t>(text[i]);
        }
    };
    put(10, serial, 20);
    put(27, model, 40);
    return data;
}

TEST(IdentifyText, ByteOrderAndTrailingBlanks) {
    // The serial is already exactly 20 characters wide, so its five leading blanks fill the field
    // and are not padding.
    auto data = IdentifyData("     WD-WCC4N1234567", "WDC WD10EZEX-08WN4A0");
    DriveTexts texts = IdentifyDriveTexts(data);
    EXPECT_EQ(texts.serial, "     WD-WCC4N1234567");  // leading blanks stay
    EXPECT_EQ(texts.model, "WDC WD10EZEX-08WN4A0");   // trailing blanks go

    // Byte 57 is the high byte of word 28, which holds model character index 2 under the layout
    // above.
    data[2 * 28 + 1] = 0;  // a NUL as the third character ends the model
    EXPECT_EQ(IdentifyDriveTexts(data).model, "WD");
}

TEST(DescriptorSerial, HexDecodingAndPairSwap) {
    struct Case {
        std::string raw;
        std::string serial;
    };
    // Text that is not hexadecimal and holds a control character yields an empty serial, and so
    // does empty input.
    const Case cases[] = {
        // Hexadecimal: "WD-WCC4A" decoded, then swapped in pairs.
        {"57442d5743433441", "DWW-CCA4"},
        {"2020202031324142", "21BA"},
        // Blanks count as "0"; a decoded NUL ends the text.
        {"41420000", "BA"},
        {"4142  ", "BA"},
        // Hexadecimal digits that decode to a control character: taken as is.
        {"0102", "1020"},
        {"  ABCD", "BADC"},
        // Not hexadecimal: printable text taken as is; odd last one stays.
        {"S4EWNX0R123456", "4SWEXNR0214365"},
        {"XYZ", "YXZ"},
        {"AB\x01"
         "C",
         ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescriptorSerial(c.raw), c.serial) << c.raw;
}

// Fields are joined with '|'. Blanks are dropped, and each '|', '&', '=', '#', '%' or '+' inside a
// field becomes '~', so only the two joining bars remain as separators.
TEST(FingerprintCodec, DataCleansTextsAndKeepsTwoSeparators) {
    EXPECT_EQ(FingerprintData({"600002812", " A|B C ", "M|N&x=1#%+"}), "600002812|A~BC|M~N~x~1~~~");
}

// Both calls must give one digest: the check hashes the text followed directly by the key, so
// moving "c" from the text into the key changes nothing.
TEST(FingerprintCodec, CheckIsMd5OfScrambledTextAndKey) {
    EXPECT_EQ(FingerprintCheck("abc", ""), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FingerprintCheck("ab", "c"), "900150983cd24fb0d6963f7d28e17f72");
}

// The wire form the operator's service decodes, fixed: a change of the
// substitution, the reordering or the check breaks every deployed service,
// which round trips through this codec alone would never show.
TEST(FingerprintCodec, FixedVectorsOfTheWireForm) {
    // Each vector holds the fields going in, the exact suffix expected, and the fields expected
    // back after decoding, which are the cleaned forms without blanks and with '~' replacements.
    struct Vector {
        FingerprintFields fields;
        const char* suffix;
        FingerprintFields decoded;
    };
    // The third vector has an empty serial, so the decoded text still carries two separators
    // around an empty field.
    const Vector vectors[] = {
        {{"123456789", "WD-WCC4E1234567", "WDC WD10EZEX-08WN4A0"},
         "&qev=2&qedata=ebedPauufPjfdRfuLLkkh-RyeL30WhyyJj2-00L0Lac2-"
         "&qeasc=fce948f1c2ee842ffd78469280b38ac5",
         {"123456789", "WD-WCC4E1234567", "WDCWD10EZEX-08WN4A0"}},
        {{"000000042", "S3Z|9&x=1", "Samsung SSD 860 EVO 500GB"},
         "&qev=2&qedata=f_oH_vIfh|te7ffWuMk2f0|jGaffR3_Efffj|p_-V"
         "&qeasc=0813a3c792b6ef93b5ed593eec10900e",
         {"000000042", "S3Z~9~x~1", "SamsungSSD860EVO500GB"}},
        {{"987654321", "", "VBOX HARDDISK"},
         "&qev=2&qedata=9jehba73j4RU2ckv_ue0OdI&qeasc=31c055bd22a9bb90db01fdce057a005e",
         {"987654321", "", "VBOXHARDDISK"}},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(FingerprintSuffix(v.fields, "Vk7q2Rx9"), v.suffix);
        const std::string_view suffix = v.suffix;
        // "&qedata=" is 8 characters long and "&qeasc=" is 7, so these offsets cut out exactly the
        // data and the check.
        const std::size_t data = suffix.find("&qedata=") + 8;
        const std::size_t check = suffix.find("&qeasc=");
        const DecodedFingerprint decoded = DecodeFingerprint(suffix.substr(data, check - data),
                                                             suffix.substr(check + 7), "Vk7q2Rx9");
        ASSERT_TRUE(decoded.ok()) << v.suffix;
        EXPECT_EQ(decoded.fields.number, v.decoded.number);
        EXPECT_EQ(decoded.fields.serial, v.decoded.serial);
        EXPECT_EQ(decoded.fields.model, v.decoded.model);
    }
}

// The model grows one character per pass, cycling through "Ab9-._~", so lengths 0 to 139 are
// covered, from an empty model to far past the 40-byte IDENTIFY width.
TEST(FingerprintCodec, RoundTripOverManyLengths) {
    std::string model;
    for (int length = 0; length < 140; ++length) {
        FingerprintFields fields{"600002812", "S1-2", model};
        std::string suffix = FingerprintSuffix(fields, kKey);
        ASSERT_TRUE(suffix.starts_with("&qev=2&qedata=")) << suffix;
        std::size_t check = suffix.find("&qeasc=");
        ASSERT_NE(check, std::string::npos);
        // 14 is the length of "&qev=2&qedata=", which the suffix must start with.
        std::string qedata = suffix.substr(14, check - 14);
        std::string qeasc = suffix.substr(check + 7);
        EXPECT_EQ(qeasc.size(), 32u);
        // Nothing in the transported text needs escaping in a query.
        EXPECT_EQ(qedata.find_first_not_of(
                      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._~|"),
                  std::string::npos)
            << qedata;
        DecodedFingerprint decoded = DecodeFingerprint(qedata, qeasc, kKey);
        ASSERT_TRUE(decoded.ok()) << length;
        EXPECT_EQ(decoded.fields.number, "600002812");
        EXPECT_EQ(decoded.fields.serial, "S1-2");
        EXPECT_EQ(decoded.fields.model, model);
        model.push_back("Ab9-._~"[length % 7]);
    }
}

// Scrambling keeps the length, so the hidden text still occupies as many bytes; reordering then
// moves those bytes into a different order.
TEST(FingerprintCodec, ScramblingHidesTheText) {
    std::string data = FingerprintData({"600002812", "S4EWNX0R123456", "Samsung SSD 970"});
    std::string scrambled = ScrambleFingerprint(data);
    EXPECT_EQ(scrambled.size(), data.size());
    EXPECT_EQ(scrambled.find("Samsung"), std::string::npos);
    std::string transported = ReorderFingerprint(scrambled);
    EXPECT_NE(transported, scrambled);
}

TEST(FingerprintCodec, DecodeRefusesForgedOrDamagedSuffix) {
    std::string data = FingerprintData({"600002812", "S1-2", "QEMU"});
    std::string scrambled = ScrambleFingerprint(data);
    std::string qedata = ReorderFingerprint(scrambled);
    std::string qeasc = FingerprintCheck(scrambled, kKey);

    // Signing with kKey and decoding with another key must fail on the check, not on the shape.
    EXPECT_EQ(DecodeFingerprint(qedata, qeasc, "Other123").error,
              FingerprintDecodeError::kCheckMismatch);
    std::string damaged = qedata;
    // Reordering the transported characters changes the text under the check, so the check no
    // longer matches.
    std::swap(damaged[0], damaged[1]);
    EXPECT_EQ(DecodeFingerprint(damaged, qeasc, kKey).error,
              FingerprintDecodeError::kCheckMismatch);
    // '&' lies outside the transport alphabet and is refused before any check is made.
    EXPECT_EQ(DecodeFingerprint(qedata + "&", qeasc, kKey).error,
              FingerprintDecodeError::kForeignCharacter);
    // A correctly signed text without two separators.
    std::string oneField = ReorderFingerprint(ScrambleFingerprint("600002812"));
    // The check passes here, so this proves the two-separator shape is tested on its own after the
    // signature.
    EXPECT_EQ(
        DecodeFingerprint(oneField, FingerprintCheck(ScrambleFingerprint("600002812"), kKey), kKey)
            .error,
        FingerprintDecodeError::kBadShape);
}

// A sysfs tree with a SATA disk (serial in the unit serial page), an NVMe disk
// and block devices that are no disks.
struct FakeSysfs {
    // The page is a four-byte header whose last byte holds the serial's length, followed by the
    // serial itself.
    explicit FakeSysfs(const std::string& sataSerial) {
        std::string page =
            std::string("\0\x80\0", 3) + static_cast<char>(sataSerial.size()) + sataSerial;
        WriteFile(dir / "sys/block/sda/device/model", "WDC WD10EZEX-08W\n");
        WriteFile(dir / "sys/block/sda/device/vpd_pg80", page);
        WriteFile(dir / "sys/block/nvme0n1/device/model", "Samsung SSD 970 EVO Plus 1TB    \n");
        WriteFile(dir / "sys/block/nvme0n1/device/serial", "S4EWNX0R123456      \n");
        WriteFile(dir / "sys/block/loop0/size", "0\n");
        WriteFile(dir / "sys/block/sr0/device/model", "DVD-ROM\n");
        WriteFile(dir / "dev/null-device", "");
    }
    // The dev and sys roots both lie inside the temporary folder, in that order.
    DiskRoots roots() const { return {dir / "dev", dir / "sys"}; }
    TempDir dir;
};

TEST(DiskProbes, SysfsTreeWithTwoDisks) {
    FakeSysfs both("WD-WCC4N1234567");
    // Only sda and nvme0n1 are listed, in that order; loop0 and sr0 are left out.
    EXPECT_EQ(SysfsDisks(both.roots().sys), (std::vector<std::string>{"sda", "nvme0n1"}));
    DriveTexts first = ProbeDisks(both.roots());
    // The serial from the page comes back pair-swapped, "WD-WCC4N1234567" becoming
    // "DWW-CCN42143657" with the odd last '7' kept, and the model loses its newline.
    EXPECT_EQ(first.serial, "DWW-CCN42143657");
    EXPECT_EQ(first.model, "WDC WD10EZEX-08W");

    // The first disk's serial is refused: the second disk is chosen.
    FakeSysfs second("----");
    // "----" starts with '-' and has no twentieth character, so it is refused, like "-bad". The
    // NVMe serial is then trimmed and pair-swapped, and its model loses trailing blanks.
    DriveTexts chosen = ProbeDisks(second.roots());
    EXPECT_EQ(chosen.serial, "4SWEXNR0214365");
    EXPECT_EQ(chosen.model, "Samsung SSD 970 EVO Plus 1TB");
}

// RunFingerprint publishes the chosen serial and model and the suffix text into the state, and the
// suffix decodes with the same key.
TEST(Fingerprint, RunPublishesTheSuffixOfTheChosenDrive) {
    FakeSysfs tree("----");
    FingerprintState state;
    RunFingerprint(tree.roots(), kKey, state);
    EXPECT_EQ(state.serial.get(), "4SWEXNR0214365");
    EXPECT_EQ(state.model.get(), "Samsung SSD 970 EVO Plus 1TB");
    std::string suffix = state.text.get();
    std::size_t check = suffix.find("&qeasc=");
    DecodedFingerprint decoded =
        DecodeFingerprint(suffix.substr(14, check - 14), suffix.substr(check + 7), kKey);
    ASSERT_TRUE(decoded.ok());
    // An empty model gives the same 600000000 base as the Samsung model, which names no listed
    // vendor, so both produce the same number text.
    EXPECT_EQ(decoded.fields.number, DiskNumberText("4SWEXNR0214365", ""));
    EXPECT_EQ(decoded.fields.serial, "4SWEXNR0214365");
    EXPECT_EQ(decoded.fields.model, "SamsungSSD970EVOPlus1TB");

    // No drive at all: the number alone, then two separators.
    TempDir empty;
    // An empty tree has no disks; the number is DiskNumber("", ""), 600000000, and the published
    // model is cleared.
    RunFingerprint({empty / "dev", empty / "sys"}, kKey, state);
    suffix = state.text.get();
    check = suffix.find("&qeasc=");
    decoded = DecodeFingerprint(suffix.substr(14, check - 14), suffix.substr(check + 7), kKey);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.fields.number, "600000000");
    EXPECT_EQ(decoded.fields.serial, "");
    EXPECT_EQ(decoded.fields.model, "");
    EXPECT_EQ(state.model.get(), "");
}

TEST(Fingerprint, ThreadWritesTheLaunchersText) {
    FakeSysfs tree("WD-WCC4N1234567");
    // The lookup finds no variable by any name, so every setting takes its default before the disk
    // roots are pointed at the tree.
    Settings settings = Settings::From([](const char*) -> const char* { return nullptr; });
    settings.diskDevRoot = tree.roots().dev;
    settings.diskSysRoot = tree.roots().sys;
    test::FakePlatform desk;
    Launcher launcher(settings, desk.Bundle());
    // The text stays empty until a run has finished.
    EXPECT_EQ(launcher.fingerprint.text.get(), "");

    StartFingerprintThread(launcher);
    StartFingerprintThread(launcher);  // overlapping runs take turns
    // atomic wait(0) returns once completedRuns has left 0; the loop then waits while it reads 1,
    // until both runs have been counted.
    launcher.fingerprint.completedRuns.wait(0);
    while (launcher.fingerprint.completedRuns.load() < 2)
        launcher.fingerprint.completedRuns.wait(1);
    FingerprintState expected;
    // A direct run with the same roots and key gives the text the thread must have published, byte
    // for byte.
    RunFingerprint(tree.roots(), settings.fingerprintKey, expected);
    EXPECT_EQ(launcher.fingerprint.text.get(), expected.text.get());
    EXPECT_EQ(launcher.fingerprint.serial.get(), "DWW-CCN42143657");
}

}  // namespace
}  // namespace varkoth
