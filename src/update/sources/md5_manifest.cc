/*
 * Parses the manifest answer into a game-file list and package digests, and checks MD5s against
 * them. Digests are compared after ASCII lower-casing, and a list or digest text of 30 characters
 * or fewer switches its check off.
 */
#include "update/sources/md5_manifest.h"

#include <array>
#include <optional>

#include "net/http_get.h"
#include "platform/file_digest.h"
#include "platform/text_split.h"

namespace varkoth {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only A to Z are folded; every other byte passes through unchanged.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// folder + name with "\\" read as "/"; nothing when the name is absolute or
// climbs out of folder (a ".." element with no element of its own before it).
std::optional<std::string> JoinManifestName(std::string_view folder, std::string_view name) {
    // A leading slash or backslash makes the name absolute.
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return std::nullopt;
    std::string path(folder);
    int depth = 0;
    std::size_t start = 0;
    // The <= gives a trailing separator one last empty element; "a/" yields "a" then "", and start
    // 3 ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view element = name.substr(start, end - start);
        if (element == "..")
            --depth;
        else if (!element.empty() && element != ".")
            ++depth;
        // Checked after every element, so "../a" is refused even though it ends one level down.
        if (depth < 0)
            return std::nullopt;
        start = end + 1;
    }
    // The name is appended whole, dots included; only backslashes are rewritten.
    for (char c : name)
        path.push_back(c == '\\' ? '/' : c);
    return path;
}

// Digest texts this short cannot hold a digest: the check is off.
constexpr std::size_t kShortDigestText = 30;

}  // namespace

Manifest ParseManifest(std::string_view answer, std::string_view gameVersion) {
    Manifest manifest;
    const std::string marker = "ttver#" + std::string(gameVersion);
    // An answer without "ttver#" plus this version gives an empty manifest, so every check passes.
    if (answer.empty() || answer.find(marker) == std::string_view::npos)
        return manifest;
    std::array<std::string, 4> fields;
    // A split that returns -1 leaves both fields empty, which switches both checks off.
    if (SplitText(answer, fields, "#") != -1) {
        manifest.fileList = fields[2];
        manifest.packageDigests = fields[3];
    }
    return manifest;
}

Manifest ReadManifest(Launcher& launcher, const std::string& address,
                      std::string_view gameVersion) {
    return ParseManifest(HttpGet(launcher, address, 1, 1), gameVersion);
}

bool PackageDigestsTested(std::string_view digests) {
    return digests.size() > kShortDigestText;
}

bool PackageDigestsContain(std::string_view digests, std::string_view md5) {
    // A substring match: the MD5 may sit anywhere in the digest text.
    return !PackageDigestsTested(digests) || Lower(digests).find(Lower(md5)) != std::string::npos;
}

bool CheckPackageMd5(const std::string& path, std::string_view digests) {
    // With the check off the file is not hashed at all.
    return !PackageDigestsTested(digests) || PackageDigestsContain(digests, FileMd5(path));
}

bool CheckGameFiles(const std::string& folder, std::string_view fileList,
                    std::string_view sysSuffix) {
    if (fileList.size() <= kShortDigestText)
        return true;
    std::array<std::string, 4> entries;
    if (SplitText(fileList, entries, "|") == -1)
        return true;
    for (const std::string& entry : entries) {
        std::array<std::string, 2> nameAndPair;
        // A malformed entry or digest pair is skipped rather than failing the check.
        if (SplitText(entry, nameAndPair, ":") == -1)
            continue;
        std::array<std::string, 2> digests;
        if (SplitText(nameAndPair[1], digests, ",") == -1)
            continue;
        // A non-empty system suffix selects the second digest of the pair.
        const std::string& expected = sysSuffix.empty() ? digests[0] : digests[1];
        const std::optional<std::string> path = JoinManifestName(folder, nameAndPair[0]);
        // A name that escapes the folder fails the check, just as a wrong digest does.
        if (!path || Lower(FileMd5(*path)) != Lower(expected))
            return false;
    }
    return true;
}

}  // namespace varkoth
