// The signed SHA-256 list: the key setting, the list's format, and the
// judgement of a list and its signature, with real Ed25519 keys.
#include "update/sources/signed_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "signing_key.h"

namespace varkoth {
namespace {

using mkpackage::KeyPair;

// Both digests are 64 lowercase hex digits, the only form a list line accepts; B differs from all
// zeros only in its last digit.
const std::string kDigestA(64, 'a');
const std::string kDigestB = std::string(63, '0') + "f";

// A failed key generation is recorded by EXPECT_TRUE but still returns an empty KeyPair, so the
// test runs on and fails in its own checks instead of throwing from value().
KeyPair NewKeys() {
    std::optional<KeyPair> keys = mkpackage::NewKeyPair();
    EXPECT_TRUE(keys.has_value());
    return keys.value_or(KeyPair{});
}

// Shaped like a signature file: base64 of the Ed25519 signature plus one LF. If signing fails, the
// text is just "\n", which the judge treats as an empty signature.
std::string SignatureText(const KeyPair& keys, const std::string& list) {
    return EncodeBase64(mkpackage::Sign(keys.seed, list).value_or("")) + "\n";
}

// ParseListKeys yields the decoded 32-byte keys. An empty vector means no key is set, while
// nullopt marks a setting that cannot be read.
TEST(SignedList, KeySetting) {
    const std::string one = EncodeBase64(std::string(32, '\1'));
    const std::string two = EncodeBase64(std::string(32, '\2'));
    struct Case {
        std::string setting;
        std::optional<std::vector<std::string>> keys;
    };
    const Case cases[] = {
        {"", std::vector<std::string>{}},
        {"  ", std::vector<std::string>{}},
        {one, std::vector<std::string>{std::string(32, '\1')}},
        {one + "\n", std::vector<std::string>{std::string(32, '\1')}},  // a key file's line
        // Two keys while the operator changes keys; blanks and a trailing
        // comma are harmless.
        {" " + one + " , " + two + ",",
         std::vector<std::string>{std::string(32, '\1'), std::string(32, '\2')}},
        // Anything else refuses every package instead of none.
        {",", std::nullopt},
        {one + ",not a key", std::nullopt},
        {EncodeBase64(std::string(31, '\1')), std::nullopt},
        {one.substr(0, 43), std::nullopt},                         // unpadded
        {one.substr(0, 42) + "B=", std::nullopt},                  // stray low bits: not canonical
        {one.substr(0, 20) + " " + one.substr(20), std::nullopt},  // blank inside
        {"-_" + one.substr(2), std::nullopt},                      // the URL alphabet
    };
    // The setting is printed in quotes so blank and whitespace-only cases can be told apart when
    // one fails.
    for (const auto& c : cases)
        EXPECT_EQ(ParseListKeys(c.setting), c.keys) << "'" << c.setting << "'";
}

TEST(SignedList, FormatRoundTripAndMalformedLists) {
    const std::string list =
        ComposePackageList("7.0.16", {{"ZVRM_s.7z", kDigestB}, {"ZVRM.7z", kDigestA}});
    // Lines come out sorted by name, not in the order given: "ZVRM.7z" precedes "ZVRM_s.7z"
    // because '.' sorts before '_'. Each line is the digest, two blanks, then the name, after a
    // "version <v>" header.
    EXPECT_EQ(list, "version 7.0.16\n" + kDigestA + "  ZVRM.7z\n" + kDigestB + "  ZVRM_s.7z\n");
    std::optional<PackageList> parsed = ParsePackageList(list);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->version, "7.0.16");
    EXPECT_EQ(parsed->sha256,
              (std::map<std::string, std::string>{{"ZVRM.7z", kDigestA}, {"ZVRM_s.7z", kDigestB}}));
    // The last line's LF may be missing; a version without packages parses.
    EXPECT_TRUE(ParsePackageList(list.substr(0, list.size() - 1)).has_value());
    EXPECT_TRUE(ParsePackageList("version 1").has_value());

    const std::string line = kDigestA + "  ZVRM.7z\n";
    // The header must be the exact lowercase word "version", one blank and a non-empty version.
    // Without it, even an empty text does not parse.
    const char* malformed[] = {
        "",
        "7.0.16\n",
        "version \n",
        "Version 7.0.16\n",
    };
    for (const char* text : malformed)
        EXPECT_FALSE(ParsePackageList(text).has_value()) << text;
    // Every line after the header must be exactly 64 lowercase hex digits, two blanks and a
    // non-empty name. Names appear once, and LF is the only line end; any other line rejects the
    // whole list.
    const std::string malformedLines[] = {
        "version 7.0.16\r\n" + line,                                // CR LF lines
        "version 7.0.16\n\n" + line,                                // an empty line
        "version 7.0.16\n" + line + line,                           // a name twice
        "version 7.0.16\n" + kDigestA + " ZVRM.7z\n",               // one blank
        "version 7.0.16\n" + kDigestA + " *ZVRM.7z\n",              // binary-mode marker
        "version 7.0.16\n" + kDigestA + "  \n",                     // no name
        "version 7.0.16\n" + kDigestA.substr(1) + "  ZVRM.7z\n",    // 63 digits
        "version 7.0.16\n" + std::string(64, 'A') + "  ZVRM.7z\n",  // upper case
        "version 7.0.16\n" + std::string(64, 'g') + "  ZVRM.7z\n",
    };
    for (const auto& text : malformedLines)
        EXPECT_FALSE(ParsePackageList(text).has_value()) << text;
}

// JudgeSignedList returns a verdict whose ok() holds only when the signature matches one of the
// keys, the list names the expected version, and it lists the requested package.
TEST(SignedList, JudgesSignatureVersionAndPackage) {
    const KeyPair keys = NewKeys();
    const KeyPair other = NewKeys();
    const std::string list = ComposePackageList("7.0.16", {{"ZVRM_64.7z", kDigestA}});
    const std::string signature = SignatureText(keys, list);
    const std::vector<std::string> mine = {keys.publicKey};

    // On success, sha256 carries the listed digest of the requested package, which is what a
    // download is later checked against.
    ListVerdict verdict = JudgeSignedList(list, signature, mine, "7.0.16", "ZVRM_64.7z");
    EXPECT_TRUE(verdict.ok()) << verdict.failure;
    EXPECT_EQ(verdict.sha256, kDigestA);
    // The signature file's LF is optional; both keys of a key change count.
    EXPECT_TRUE(JudgeSignedList(list, signature.substr(0, signature.size() - 1), mine, "7.0.16",
                                "ZVRM_64.7z")
                    .ok());
    EXPECT_TRUE(
        JudgeSignedList(list, signature, {other.publicKey, keys.publicKey}, "7.0.16", "ZVRM_64.7z")
            .ok());

    std::string tampered = list;
    tampered[tampered.size() - 12] ^= 1;  // a digit of the digest
    // Correctly signed with the trusted key, so only the version check can refuse it. The failure
    // text names the version the list declares.
    const std::string otherList = ComposePackageList("7.0.15", {{"ZVRM_64.7z", kDigestA}});
    struct Case {
        const char* what;
        std::string list, signature;
        std::vector<std::string> keys;
        std::string package;
        std::string failure;
    };
    // A signature that does not verify under any given key always reports "bad signature",
    // whatever the list holds. "bad list", version and listing failures appear only for text that
    // carries a valid signature.
    const Case cases[] = {
        {"tampered list", tampered, signature, mine, "ZVRM_64.7z", "bad signature"},
        {"another key's signature", list, SignatureText(other, list), mine, "ZVRM_64.7z",
         "bad signature"},
        {"only the other key", list, signature, {other.publicKey}, "ZVRM_64.7z", "bad signature"},
        {"signature not base64", list, "not a signature\n", mine, "ZVRM_64.7z", "bad signature"},
        {"signature of 63 bytes", list, EncodeBase64(std::string(63, 'x')), mine, "ZVRM_64.7z",
         "bad signature"},
        {"signature with CR LF", list, signature.substr(0, signature.size() - 1) + "\r\n", mine,
         "ZVRM_64.7z", "bad signature"},
        {"empty signature", list, "", mine, "ZVRM_64.7z", "bad signature"},
        {"list of another version", otherList, SignatureText(keys, otherList), mine, "ZVRM_64.7z",
         "list for version 7.0.15"},
        {"package not listed", list, signature, mine, "ZVRM_s.7z", "not listed ZVRM_s.7z"},
        {"signed but malformed", "version 7.0.16\nzz\n",
         SignatureText(keys, "version 7.0.16\nzz\n"), mine, "ZVRM_64.7z", "bad list"},
    };
    // No failing case may leak a digest: sha256 stays empty whenever failure is set.
    for (const auto& c : cases) {
        ListVerdict v = JudgeSignedList(c.list, c.signature, c.keys, "7.0.16", c.package);
        EXPECT_EQ(v.failure, c.failure) << c.what;
        EXPECT_EQ(v.sha256, "") << c.what;
    }
}

}  // namespace
}  // namespace varkoth
