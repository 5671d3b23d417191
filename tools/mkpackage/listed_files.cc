/*
 * Turns file names into entries of name, size and SHA-256 read below a folder, and writes them as
 * the launcher's file list text. Once written, the file is read back with the launcher's own
 * ReadFileList before it counts as written.
 */
#include "listed_files.h"

#include <filesystem>
#include <fstream>

#include "platform/file_digest.h"

namespace varkoth::mkpackage {

namespace fs = std::filesystem;

std::optional<std::vector<ListedFile>> ListedFiles(const std::string& folder,
                                                   const std::vector<std::string>& files,
                                                   std::string* failure) {
    std::vector<ListedFile> listed;
    for (const std::string& name : files) {
        // The first bad name or unreadable file ends the call with no entries at all.
        if (!IsListedName(name)) {
            *failure = "the name cannot stand in the file list: " + name;
            return std::nullopt;
        }
        const std::string path = (fs::path(folder) / name).string();
        std::error_code ec;
        // When the size cannot be read, the digest is not computed and the file counts as
        // unreadable.
        const auto size = fs::file_size(path, ec);
        const auto digest =
            ec ? std::nullopt : Sha256FromHex(FileDigest(path, DigestKind::kSha256));
        if (!digest) {
            *failure = "cannot read " + path;
            return std::nullopt;
        }
        listed.push_back({name, size, *digest});
    }
    return listed;
}

bool WriteFileList(const std::string& path, const std::string& version,
                   const std::vector<ListedFile>& files, std::string* failure) {
    const std::string text = ComposeFileList(version, files);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out.fail()) {
        *failure = "cannot write " + path;
        return false;
    }
    std::string why;
    const auto read = ReadFileList(path, &why);
    // A list that parses but differs in entries or version also fails; why may then be empty.
    if (!read || read->files != files || read->version != version) {
        *failure = path + " does not read back: " + why;
        return false;
    }
    return true;
}

}  // namespace varkoth::mkpackage
