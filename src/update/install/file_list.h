// The operator's list of the files a full package installs, which lets the
// launcher find an installed file that is missing, cut short or damaged
// (installation_check.h) and fetch only the folders of the package that
// hold it.
//
// Beside the package in its version folder: FileListName(code, suffix),
// "ZVRM_files.txt" for ZVRM.7z and "ZVRM_64_files.txt" for ZVRM_64.7z. The
// packaging tool writes the 64-bit list only when the 64-bit game folder
// differs, so a 64-bit installation looks for its own list first, then the
// other. With signing on, sha256.txt names each list and its digest, as it
// names the packages (signed_list.h), and md5.txt's package digests hold
// its MD5.
//
// The format (UTF-8, LF lines, no CR anywhere):
//   version <game version>
//   <SHA-256: 64 lower-case hex digits> <size in bytes, decimal> <name>
//   ...
// one line per file the package installs, names relative to the game
// folder with "/" between folders, in byte order, each once. A name is
// never absolute and has no empty, "." or ".." element, no "\" and no
// control character, so it cannot reach outside the folder it is read
// against. The last line ends with LF.
//
// Plain functions over values; safe from any thread. The text is bounded
// (kFileListLimit) and everything kept is in proportion to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkoth {

// The largest list read: about 300,000 files of long names.
inline constexpr std::size_t kFileListLimit = 32ULL << 20;
inline constexpr std::size_t kMaxListedName = 4096;

using Sha256 = std::array<unsigned char, 32>;

struct ListedFile {
    std::string name;  // relative, "/" between folders
    std::uint64_t size = 0;
    Sha256 sha256{};
    bool operator==(const ListedFile&) const = default;
};

struct FileList {
    std::string version;
    std::vector<ListedFile> files;  // in name order
    std::uint64_t totalBytes = 0;   // of all files (saturates)
};

// "<gameCode><sysSuffix>_files.txt".
std::string FileListName(std::string_view gameCode, std::string_view sysSuffix);

// The list in text; nothing when it breaks the format above (then failure,
// when given, says where, as "line N: <why>"), or is over kFileListLimit.
std::optional<FileList> ParseFileList(std::string_view text, std::string* failure = nullptr);

// The list file at path, read and parsed; nothing when it cannot be read, is
// over kFileListLimit (judged before reading it) or breaks the format.
std::optional<FileList> ReadFileList(const std::string& path, std::string* failure = nullptr);

// The text of a list (files in name order, names of the form above).
std::string ComposeFileList(std::string_view version, const std::vector<ListedFile>& files);

// Whether name is one a list may hold.
bool IsListedName(std::string_view name);

// The digest of 64 lower-case hex digits; nothing for any other text.
std::optional<Sha256> Sha256FromHex(std::string_view hex);

}  // namespace varkoth
