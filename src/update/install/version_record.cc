#include "update/install/version_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/file_io.h"

namespace varkoth {

std::string ReadVersionRecord(const std::string& recordPath) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(recordPath.c_str(), "rb"),
                                                         &std::fclose);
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
    return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
}

}  // namespace

bool CanWriteVersionRecord(const std::string& recordPath) {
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
    if (!SyncFileSystem(gameFolder))
        return false;
    const std::string temporary = RecordTemporary(recordPath);
    int fd = OpenRecordTemporary(temporary);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, version) && SyncFileData(fd);
    ok = (::close(fd) == 0) && ok;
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

}  // namespace varkoth
