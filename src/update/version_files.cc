/*
 * Derives a run's names and paths from the game version, keeps the local version record and runs
 * the MD5 checks. SplitText underlies BaseVersion, the manifest fields and the file-list entries,
 * and MakeRunPaths builds every folder and download address from one RunNames. The record is
 * written to a temporary file, synced and renamed, and only after the game folder is synced, so
 * the files it vouches for reach the disk first. FileDigest hashes regular files only. The package
 * and game-file checks switch off when the manifest's texts are 30 characters or shorter.
 */
#include "update/version_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "archive/delta_format.h"
#include "net/http_get.h"
#include "platform/file_io.h"

namespace varkoth {

namespace {

// UTF-8 bytes of the form 10xxxxxx continue a character and never start one.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first match of separator at or after from that does not start on a
// continuation byte.
std::size_t FindSeparator(std::string_view text, std::string_view separator, std::size_t from) {
    // A match that starts on such a byte lies inside a character and is skipped; a one-byte ASCII
    // separator never starts there.
    for (std::size_t at = text.find(separator, from); at != std::string_view::npos;
         at = text.find(separator, at + 1)) {
        if (!IsContinuationByte(text[at]))
            return at;
    }
    return std::string_view::npos;
}

// ASCII only: other bytes, UTF-8 included, stay as they are.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// folder + name with "\\" read as "/"; nothing when the name is absolute or
// climbs out of folder (a ".." element with no element of its own before it).
std::optional<std::string> JoinManifestName(std::string_view folder, std::string_view name) {
    // A leading slash or backslash is refused. The name is appended with no separator added, so
    // folder is expected to end in "/".
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return std::nullopt;
    std::string path(folder);
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view element = name.substr(start, end - start);
        // Example: "a\..\..\b" reaches depth 1, then 0, then -1 at the second "..", and fails;
        // "a/../b" never drops below 0 and passes.
        if (element == "..")
            --depth;
        else if (!element.empty() && element != ".")
            ++depth;
        if (depth < 0)
            return std::nullopt;
        start = end + 1;
    }
    for (char c : name)
        path.push_back(c == '\\' ? '/' : c);
    return path;
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Digest texts this short cannot hold a digest: the check is off.
constexpr std::size_t kShortDigestText = 30;

}  // namespace

// Fills parts and returns the separator count capped at parts.size() - 1. It returns -1 when
// separator or parts is empty or the separator never occurs. Text beyond the last slot is dropped,
// and unfilled slots keep their old contents. Example: "a#b#c" into four slots stores "a", "b",
// "c" and returns 2.
int SplitText(std::string_view text, std::span<std::string> parts, std::string_view separator) {
    if (separator.empty() || parts.empty())
        return -1;
    std::size_t found = FindSeparator(text, separator, 0);
    if (found == std::string_view::npos)
        return -1;
    std::size_t start = 0;
    std::size_t n = 0;
    while (found != std::string_view::npos) {
        if (n < parts.size())
            parts[n] = std::string(text.substr(start, found - start));
        ++n;
        start = found + separator.size();
        found = FindSeparator(text, separator, start);
    }
    if (n < parts.size())
        parts[n] = std::string(text.substr(start));
    return static_cast<int>(std::min(n, parts.size() - 1));
}

std::string BaseVersion(std::string_view gameVersion) {
    std::array<std::string, 3> parts;
    // "2.3.4" gives "2.3.1", "2.3" also gives "2.3.1", and a version with no dot gives "1.0.0";
    // any fourth field is dropped.
    if (SplitText(gameVersion, parts, ".") == -1)
        return "1.0.0";
    return parts[0] + "." + parts[1] + ".1";
}

RunPaths MakeRunPaths(const RunNames& names) {
    RunPaths p;
    p.baseVersion = BaseVersion(names.gameVersion);
    p.counterText = std::to_string(names.runCounter);
    p.versionFolder = names.installDir + names.gameVersion + "/";
    p.baseFolder = names.installDir + p.baseVersion + "/";
    p.runFolder = names.installDir + names.defaultRunDir + "/";
    p.recordPath = names.installDir + kVersionRecordName;
    p.downloadFileName = names.gameCode + "_Game" + names.runStamp + ".dat";
    p.downloadFilePath = p.versionFolder + p.downloadFileName;
    p.versionExecutable = p.versionFolder + names.exeName;
    p.gameExecutable = p.runFolder + names.exeName;
    // Example: gameCode ZVRM, sysSuffix _64, version 2.3.4 and counter 7 give
    // "/version/2.3.4/ZVRM_64.7z?t=7"; the manifest and list paths carry no counter.
    const std::string remoteFolder = "/version/" + names.gameVersion + "/";
    p.fullPackageName = names.gameCode + names.sysSuffix + ".7z";
    p.patchPackageName = names.gameCode + "_s.7z";
    p.fullPackagePath = remoteFolder + p.fullPackageName + "?t=" + p.counterText;
    p.patchPackagePath = remoteFolder + p.patchPackageName + "?t=" + p.counterText;
    p.deltaPackageName = names.gameCode + std::string(kDeltaPackageSuffix);
    p.deltaPackagePath = remoteFolder + p.deltaPackageName + "?t=" + p.counterText;
    p.manifestPath = remoteFolder + "md5.txt";
    p.packageListPath = remoteFolder + "sha256.txt";
    return p;
}

std::string UnityDataPath(std::string_view folder, std::string_view gameCode, UnityFile file) {
    std::string path = std::string(folder) + std::string(gameCode) + "_Data/";
    switch (file) {
        case UnityFile::kGlobalGameManagers:
            return path + "globalgamemanagers";
        case UnityFile::kFirstpassAssembly:
            return path + "Managed/Assembly-CSharp-firstpass.dll";
        case UnityFile::kAssembly:
            return path + "Managed/Assembly-CSharp.dll";
    }
    // Reached only for a value outside the three enumerators, and gives the bare _Data folder.
    return path;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to nothing counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

std::string ReadVersionRecord(const std::string& recordPath) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(recordPath.c_str(), "rb"),
                                                         &std::fclose);
    // "0" stands for no record: a missing file, a read error or an empty file. Only the first line
    // counts.
    if (!file)
        return "0";
    std::string line;
    int c = 0;
    while ((c = std::fgetc(file.get())) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (std::ferror(file.get()) || (line.empty() && c == EOF))
        return "0";
    // A record edited on Windows ends its line with CR LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

namespace {

// The record is written beside itself and renamed over the old one, so a
// failed write never leaves a cut record behind.
std::string RecordTemporary(const std::string& recordPath) {
    return recordPath + kVersionRecordTemporarySuffix;
}

// The folder that holds the record ("." for a bare name).
std::string RecordFolder(const std::string& recordPath) {
    const std::size_t slash = recordPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : recordPath.substr(0, slash);
}

int OpenRecordTemporary(const std::string& temporary) {
    // O_NOFOLLOW refuses a link in the temporary's place, and O_TRUNC drops what an earlier failed
    // write left.
    return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
}

}  // namespace

bool CanWriteVersionRecord(const std::string& recordPath) {
    // Probes writability by creating and removing the temporary; the record itself is not touched.
    const std::string temporary = RecordTemporary(recordPath);
    const int fd = OpenRecordTemporary(temporary);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(temporary.c_str());
    return true;
}

bool WriteVersionRecord(const std::string& recordPath, std::string_view version,
                        const std::string& gameFolder) {
    // Syncing the game folder first puts the files the record vouches for on disk before the
    // record is written.
    if (!SyncFileSystem(gameFolder))
        return false;
    const std::string temporary = RecordTemporary(recordPath);
    int fd = OpenRecordTemporary(temporary);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, version) && SyncFileData(fd);
    // close runs even after a failed write, and a failing close also fails the write.
    ok = (::close(fd) == 0) && ok;
    // rename replaces the old record in one step, so a reader sees either the old record or the
    // new one.
    ok = ok && ::rename(temporary.c_str(), recordPath.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (SyncFolder(RecordFolder(recordPath)))
        return true;
    // Whether the rename is on the disk is not known: no record vouches.
    ::unlink(recordPath.c_str());
    return false;
}

bool RemoveVersionRecord(const std::string& recordPath) {
    if (::unlink(recordPath.c_str()) != 0 && errno != ENOENT)
        return false;
    // Also when there was none: an earlier run's removal may not be on the
    // disk yet.
    return SyncFolder(RecordFolder(recordPath));
}

Manifest ParseManifest(std::string_view answer, std::string_view gameVersion) {
    Manifest manifest;
    const std::string marker = "ttver#" + std::string(gameVersion);
    // Without the marker both fields stay empty, which turns both checks off.
    if (answer.empty() || answer.find(marker) == std::string_view::npos)
        return manifest;
    std::array<std::string, 4> fields;
    // Field 2 is the file list and field 3 the package digests; with fewer than three "#" the
    // missing fields stay empty.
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

std::string FileDigest(const std::string& path, DigestKind kind) {
    // Non-blocking so that a pipe standing in a file's place cannot hang the run.
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st {};
    // Only a regular file is hashed; anything else, or a failed open, gives an empty string.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Digest digest(kind);
    // Reads 256 KiB at a time and retries a read that a signal interrupted.
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {};  // a folder or a failing disk: no digest
        }
        digest.Update({buffer.data(), static_cast<std::size_t>(n)});
    }
    return digest.HexDigest();
}

std::string FileMd5(const std::string& path) {
    return FileDigest(path, DigestKind::kMd5);
}

bool PackageDigestsTested(std::string_view digests) {
    return digests.size() > kShortDigestText;
}

bool PackageDigestsContain(std::string_view digests, std::string_view md5) {
    // Both sides are lowered, so this is a case-insensitive substring search of digests.
    return !PackageDigestsTested(digests) || Lower(digests).find(Lower(md5)) != std::string::npos;
}

bool CheckPackageMd5(const std::string& path, std::string_view digests) {
    // When the test is off, the file is not read at all.
    return !PackageDigestsTested(digests) || PackageDigestsContain(digests, FileMd5(path));
}

bool CheckGameFiles(const std::string& folder, std::string_view fileList,
                    std::string_view sysSuffix) {
    // A short list, or one with no "|", passes without any file being read.
    if (fileList.size() <= kShortDigestText)
        return true;
    std::array<std::string, 4> entries;
    if (SplitText(fileList, entries, "|") == -1)
        return true;
    for (const std::string& entry : entries) {
        std::array<std::string, 2> nameAndPair;
        // An entry without ":", or whose digest pair has no ",", is skipped rather than failed.
        if (SplitText(entry, nameAndPair, ":") == -1)
            continue;
        std::array<std::string, 2> digests;
        if (SplitText(nameAndPair[1], digests, ",") == -1)
            continue;
        // An empty sysSuffix selects the first (32-bit) digest; any other value selects the
        // second.
        const std::string& expected = sysSuffix.empty() ? digests[0] : digests[1];
        const std::optional<std::string> path = JoinManifestName(folder, nameAndPair[0]);
        // An unsafe name and a mismatch both fail the whole check at the first such entry.
        if (!path || Lower(FileMd5(*path)) != Lower(expected))
            return false;
    }
    return true;
}

}  // namespace varkoth
