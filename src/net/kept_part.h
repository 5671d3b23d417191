// A package download that ended early, kept for the next attempt (the same
// run's backup address, the next run, the next start of the launcher). The
// bytes are the download file itself; a record beside it,
// <download file>.resume, names what they are the beginning of: the package
// path without the run counter, the validator of the answer they came from
// (sent back in If-Range, so a changed package is fetched whole) and the
// package's whole length. A download file without its record is never
// continued.
//
// A download file that also holds bytes past its in-order front (its tail
// fetched ahead while it is unpacked as it arrives) has a record that names
// the front: how many bytes from the start arrived in order. Only those are
// kept. The record never names more than is on disk: its writer writes the
// bytes first. A record without a front keeps the whole file, so records of
// earlier launchers read as they always did, and a launcher that knows no
// front skips the line as it skips any line it does not know.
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
    // Bytes from the start that arrived in order; none: the whole file.
    std::optional<std::uint64_t> front = std::nullopt;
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
// size, or the record's front when that is smaller, when the record names
// package and a validator and those bytes are a strict beginning of the
// package; one byte less for a complete package (asking for its last byte
// proves the package is unchanged). Nothing (and the record goes) otherwise:
// also for a file longer than the package or a front past its end.
std::optional<std::uint64_t> KeptBytes(const std::string& downloadPath, const KeptPart& part,
                                       std::string_view package);

// A package path without its run counter: "/version/7.0.16/ZVRM.7z?t=3"
// gives "/version/7.0.16/ZVRM.7z". The counter only defeats caches, so the
// kept part of one run belongs to the package of every later run.
std::string PackageWithoutCounter(std::string_view packagePath);

}  // namespace varkoth
