/*
 * Plans a game version's packages. ListFiles walks a game folder into sorted, '/'-separated
 * relative paths. ChangedFiles keeps the listed paths that are missing from a previous version's
 * folder or whose bytes differ there, comparing them with SameBytes. ComposeManifest joins the
 * checked-file digests and the package digests into the '#'-separated manifest text.
 * DefaultCheckedFiles and IsPlainVersion give the default checked names and the version-text test.
 * None of the functions share state.
 */
#include "package_plan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace varkoth::mkpackage {

namespace fs = std::filesystem;

std::vector<std::string> ListFiles(const std::string& folder, std::vector<std::string>* skipped) {
    std::vector<std::string> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    // An error at the start or in the middle of the walk ends the loop quietly, and the files
    // found so far are still returned. A folder that cannot be opened therefore gives an empty
    // list.
    for (; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        std::string relative = fs::relative(entry.path(), folder).generic_string();
        // Links are tested before is_regular_file, which follows them, so a link to a file lands
        // in skipped instead of in the list.
        if (entry.is_symlink()) {
            if (skipped != nullptr) {
                skipped->push_back(relative);
            }
            it.disable_recursion_pending();
        } else if (entry.is_regular_file()) {
            files.push_back(relative);
        } else if (!entry.is_directory() && skipped != nullptr) {
            skipped->push_back(relative);
        }
    }
    // Sorting makes the result independent of the order in which the file system returns entries.
    std::sort(files.begin(), files.end());
    return files;
}

// A size that cannot be read counts as a difference, so the file is treated as changed.
bool SameBytes(const std::string& pathA, const std::string& pathB) {
    std::error_code ec;
    auto sizeA = fs::file_size(pathA, ec);
    if (ec) {
        return false;
    }
    auto sizeB = fs::file_size(pathB, ec);
    if (ec || sizeA != sizeB) {
        return false;
    }
    std::ifstream a(pathA, std::ios::binary), b(pathB, std::ios::binary);
    if (!a || !b) {
        return false;
    }
    std::vector<char> bufA(64 * 1024), bufB(64 * 1024);
    // Both files are read in 64 KiB steps. For two 100 KiB files, the first round reads 65536
    // bytes each and the second 36864 each, which sets eof on both and ends the loop with true.
    while (a && b) {
        a.read(bufA.data(), static_cast<std::streamsize>(bufA.size()));
        b.read(bufB.data(), static_cast<std::streamsize>(bufB.size()));
        if (a.gcount() != b.gcount() ||
            !std::equal(bufA.begin(), bufA.begin() + a.gcount(), bufB.begin())) {
            return false;
        }
    }
    return a.eof() && b.eof();
}

std::vector<std::string> ChangedFiles(const std::string& current, const std::string& previous,
                                      const std::vector<std::string>& files) {
    std::vector<std::string> changed;
    for (const auto& file : files) {
        fs::path old = fs::path(previous) / file;
        std::error_code ec;
        // A path that is absent or not a regular file in previous counts as changed, as does any
        // read failure in SameBytes.
        if (!fs::is_regular_file(old, ec) ||
            !SameBytes((fs::path(current) / file).string(), old.string())) {
            changed.push_back(file);
        }
    }
    return changed;
}

std::vector<std::string> DefaultCheckedFiles(const std::string& gameCode) {
    return {
        gameCode + ".exe",
        gameCode + "_Data/globalgamemanagers",
        gameCode + "_Data/Managed/Assembly-CSharp-firstpass.dll",
        gameCode + "_Data/Managed/Assembly-CSharp.dll",
    };
}

std::string ComposeManifest(const std::string& version, const std::vector<CheckedFile>& files,
                            const std::vector<std::string>& packageDigests) {
    std::string list;
    for (const auto& file : files) {
        if (!list.empty()) {
            list.push_back('|');
        }
        list += file.name + ":" + file.md5For32 + "," + file.md5For64;
    }
    std::string digests;
    for (const auto& digest : packageDigests) {
        if (!digests.empty()) {
            digests.push_back(',');
        }
        digests += digest;
    }
    // For version "1.2", one file {"a.exe", "x", "y"} and digests {"d1", "d2"}, the result is
    // "ttver#1.2#a.exe:x,y#d1,d2". Empty lists give "ttver#1.2##".
    return "ttver#" + version + "#" + list + "#" + digests;
}

bool IsPlainVersion(const std::string& version) {
    // "." and ".." consist only of allowed characters, so they are rejected here by name.
    if (version.empty() || version == "." || version == "..") {
        return false;
    }
    return std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

}  // namespace varkoth::mkpackage
