/*
 * Reads and verifies the signed package list. FetchSignedList gets the list and, only if that
 * came, its signature. JudgeSignedList names a missing piece first. It then checks the Ed25519
 * signature over the exact bytes before parsing, and after that the format, the version and the
 * package's entry. ParseListKeys supplies the keys.
 */
#include "update/sources/signed_list.h"

#include <algorithm>

#include "net/resource_file.h"
#include "platform/base64.h"
#include "platform/ed25519.h"

namespace varkoth {

namespace {

// An entry line is 64 digits, the two-blank gap and a name of at least one character, so it is
// longer than 66 characters.
constexpr std::size_t kHexDigits = 64;
constexpr std::string_view kVersionPrefix = "version ";
constexpr std::string_view kDigestGap = "  ";

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Upper-case digits fail, so a list written in capitals is refused whole.
bool IsLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The lines of an LF text; a final LF ends the last line rather than
// starting an empty one.
std::vector<std::string_view> Lines(std::string_view text) {
    // The text "a\n\nb" gives "a", "", "b"; that empty line then fails the entry test in
    // ParsePackageList.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

bool SignedByAny(std::string_view list, std::string_view signatureText,
                 const std::vector<std::string>& keys) {
    if (signatureText.ends_with('\n'))
        signatureText.remove_suffix(1);
    std::optional<std::string> signature = DecodeBase64(signatureText);
    // A signature of the wrong length is refused before any key is tried, and an empty key list
    // verifies nothing.
    if (!signature || signature->size() != kEd25519SignatureBytes)
        return false;
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return VerifyEd25519(key, list, *signature);
    });
}

}  // namespace

std::optional<std::vector<std::string>> ParseListKeys(std::string_view setting) {
    std::vector<std::string> keys;
    // A blank setting means signing is off and gives an empty list, which differs from nothing (a
    // broken setting).
    if (Trimmed(setting).empty())
        return keys;
    while (true) {
        std::size_t comma = setting.find(',');
        // "k1, ,k2" yields two keys and skips the blank entry; with no comma left, substr takes
        // the whole rest.
        std::string_view entry = Trimmed(setting.substr(0, comma));
        if (!entry.empty()) {
            std::optional<std::string> key = DecodeBase64(entry);
            if (!key || key->size() != kEd25519KeyBytes)
                return std::nullopt;
            keys.push_back(std::move(*key));
        }
        if (comma == std::string_view::npos)
            break;
        setting.remove_prefix(comma + 1);
    }
    // A setting of only commas and blanks, such as ",,", leaves no key and counts as broken.
    if (keys.empty())
        return std::nullopt;
    return keys;
}

std::optional<PackageList> ParsePackageList(std::string_view text) {
    // A CR anywhere refuses the list, so a copy with CR LF line ends fails instead of leaving CR
    // in names.
    if (text.find('\r') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> lines = Lines(text);
    if (lines.empty() || !lines[0].starts_with(kVersionPrefix) ||
        lines[0].size() == kVersionPrefix.size())
        return std::nullopt;
    PackageList list;
    list.version = lines[0].substr(kVersionPrefix.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // The length test runs first so both substr calls stay inside the line.
        if (line.size() <= kHexDigits + kDigestGap.size() ||
            line.substr(kHexDigits, kDigestGap.size()) != kDigestGap ||
            !IsLowerHex(line.substr(0, kHexDigits)))
            return std::nullopt;
        std::string name(line.substr(kHexDigits + kDigestGap.size()));
        // emplace returns false for a name already present, which refuses the list.
        if (!list.sha256.emplace(std::move(name), line.substr(0, kHexDigits)).second)
            return std::nullopt;
    }
    return list;
}

std::string ComposePackageList(std::string_view version,
                               const std::map<std::string, std::string>& sha256) {
    // std::map yields names in order, and the final LF ends the last line, so ParsePackageList
    // reads this text back to the same version and entries.
    std::string text = std::string(kVersionPrefix) + std::string(version) + "\n";
    for (const auto& [name, digest] : sha256)
        text += digest + std::string(kDigestGap) + name + "\n";
    return text;
}

ListVerdict JudgeSignedList(std::string_view list, std::string_view signatureText,
                            const std::vector<std::string>& keys, std::string_view gameVersion,
                            std::string_view packageName) {
    // The signature is checked first, over the raw text, so unsigned bytes are never parsed.
    if (!SignedByAny(list, signatureText, keys))
        return ListVerdict::Failed("bad signature");
    std::optional<PackageList> parsed = ParsePackageList(list);
    if (!parsed)
        return ListVerdict::Failed("bad list");
    // The version must match byte for byte.
    if (parsed->version != gameVersion)
        return ListVerdict::Failed("list for version " + parsed->version);
    auto entry = parsed->sha256.find(std::string(packageName));
    if (entry == parsed->sha256.end())
        return ListVerdict::Failed("not listed " + std::string(packageName));
    return ListVerdict::Listed(entry->second);
}

SignedListFiles FetchSignedList(Launcher& launcher, const std::string& listAddress) {
    SignedListFiles files;
    files.list = FetchResourceFile(launcher, listAddress, kPackageListLimit);
    if (files.list)
        files.signature =
            FetchResourceFile(launcher, listAddress + kSignatureSuffix, kSignatureFileLimit);
    return files;
}

ListVerdict JudgeSignedList(const SignedListFiles& files, const std::vector<std::string>& keys,
                            std::string_view gameVersion, std::string_view packageName) {
    if (!files.list)
        return ListVerdict::Failed("no list");
    if (!files.signature)
        return ListVerdict::Failed("no signature");
    return JudgeSignedList(*files.list, *files.signature, keys, gameVersion, packageName);
}

}  // namespace varkoth
