// A package download that ended early, kept for the next attempt (the same
// run's backup address, the next run, the next start of the launcher). The
// bytes are the download file itself; a record beside it,
// <download file>.resume, names what they are the beginning of: the package
// path without the run counter, the validator of the answer they came from
// (sent back in If-Range, so a changed package is fetched whole) and the
// package's whole length. A download file without its record is never
// continued.
//
// The record is written before the first byte of a new transfer lands and
// stays after the transfer completes; the installation forgets it once the
// package is unpacked or judged bad. Plain functions on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varkoth {

struct KeptPart {
    std::string package;       // package path without "?t=<counter>"
    std::string validator;     // If-Range value: strong ETag or Last-Modified
    std::uint64_t length = 0;  // the whole package; 0 when the answer gave none
    bool operator==(const KeptPart&) const = default;
};

// downloadPath + ".resume"
std::string KeptPartRecordPath(const std::string& downloadPath);

// The record beside downloadPath; nothing when it is missing or unreadable.
std::optional<KeptPart> ReadKeptPart(const std::string& downloadPath);
// Replaces the record (a new file, then a rename); false when it cannot be
// written, and then no record is left.
bool WriteKeptPart(const std::string& downloadPath, const KeptPart& part);
// Removes the record (the bytes stay, as any download file does).
void ForgetKeptPart(const std::string& downloadPath);

// How many bytes of downloadPath a download of package may keep: the file's
// size when the record names package and a validator and the file is a
// strict beginning of the package; one byte less for a complete file (asking
// for its last byte proves the package is unchanged). Nothing (and the
// record goes) otherwise.
std::optional<std::uint64_t> KeptBytes(const std::string& downloadPath, const KeptPart& part,
                                       std::string_view package);

// A package path without its run counter: "/version/7.0.16/ZVRM.7z?t=3"
// gives "/version/7.0.16/ZVRM.7z". The counter only defeats caches, so the
// kept part of one run belongs to the package of every later run.
std::string PackageWithoutCounter(std::string_view packagePath);

}  // namespace varkoth
