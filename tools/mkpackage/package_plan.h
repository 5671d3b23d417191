// What goes into a game version's packages and manifest: the files of the game
// folder, the ones that changed since the previous version (the patch), and
// the manifest text the launcher reads ("ttver#<version>#<file list>#<package
// digests>"). Plain logic over folders; the 7z packing is seven_zip.h.
#pragma once

#include <string>
#include <vector>

namespace varkoth::mkpackage {

// Relative paths ('/'-separated, sorted) of the regular files below folder.
// Entries that are neither files nor folders (links, devices) go to skipped.
std::vector<std::string> ListFiles(const std::string& folder, std::vector<std::string>* skipped);

// The files of the list that previous lacks or holds with other bytes.
std::vector<std::string> ChangedFiles(const std::string& current, const std::string& previous,
                                      const std::vector<std::string>& files);

bool SameBytes(const std::string& pathA, const std::string& pathB);

// An entry of the manifest's file list: the name relative to the game run
// folder with '\' separators, the digest for 32-bit and for 64-bit installs.
struct CheckedFile {
    std::string name;
    std::string md5For32;
    std::string md5For64;
};

// The launcher checks these Unity files of a current installation; the ones a
// game folder holds make the default file list (at most four).
std::vector<std::string> DefaultCheckedFiles(const std::string& gameCode);

inline constexpr std::size_t kMaxCheckedFiles = 4;
// The launcher drops answers of 2000 bytes or more, which switches its checks off.
inline constexpr std::size_t kManifestLimit = 2000;

std::string ComposeManifest(const std::string& version, const std::vector<CheckedFile>& files,
                            const std::vector<std::string>& packageDigests);

// A version text usable as one folder name: letters, digits, '.', '_', '-',
// and not "." or "..".
bool IsPlainVersion(const std::string& version);

}  // namespace varkoth::mkpackage
