/*
 * Reads, writes and removes the ".resume" record beside a download file, and decides from it and
 * the file's size how many leading bytes a new request may keep. Each field is one keyword line:
 * package, validator, length and an optional front. WriteKeptPart writes a ".new" file and renames
 * it over the record, so a reader sees either the old record or the new one. KeptBytes forgets the
 * record whenever it refuses the bytes, so refused bytes are not offered again.
 */
#include "net/kept_part.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace varkoth {

namespace {

constexpr std::string_view kPackage = "package ";
constexpr std::string_view kValidator = "validator ";
constexpr std::string_view kLength = "length ";
constexpr std::string_view kFront = "front ";

// Accepts only a whole decimal count. "12x", an empty text and a value beyond uint64 all fail.
bool ParseCount(std::string_view text, std::uint64_t& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string KeptPartRecordPath(const std::string& downloadPath) {
    return downloadPath + ".resume";
}

std::optional<KeptPart> ReadKeptPart(const std::string& downloadPath) {
    std::ifstream in(KeptPartRecordPath(downloadPath), std::ios::binary);
    if (!in)
        return std::nullopt;
    KeptPart part;
    bool hasLength = false;
    bool frontReadable = true;
    std::string line;
    // Lines it does not know are skipped, so a later launcher may add some.
    while (std::getline(in, line)) {
        std::string_view v = line;
        if (v.starts_with(kPackage)) {
            part.package = v.substr(kPackage.size());
        } else if (v.starts_with(kValidator)) {
            part.validator = v.substr(kValidator.size());
        } else if (v.starts_with(kLength)) {
            // When lines repeat, the last length line decides, so an unreadable later line clears
            // hasLength.
            hasLength = ParseCount(v.substr(kLength.size()), part.length);
        } else if (v.starts_with(kFront)) {
            std::uint64_t front = 0;
            // An unreadable front still sets front (to 0), but frontReadable then rejects the
            // whole record.
            frontReadable = ParseCount(v.substr(kFront.size()), front);
            part.front = front;
        }
    }
    // A front that cannot be read must not pass for the whole file.
    if (part.package.empty() || !hasLength || !frontReadable)
        return std::nullopt;
    return part;
}

bool WriteKeptPart(const std::string& downloadPath, const KeptPart& part) {
    const std::string record = KeptPartRecordPath(downloadPath);
    const std::string fresh = record + ".new";
    // A CR or LF in either text would split its line when the record is read back, so such a part
    // is refused without writing.
    bool ok = part.validator.find_first_of("\r\n") == std::string::npos &&
              part.package.find_first_of("\r\n") == std::string::npos;
    if (ok) {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << kPackage << part.package << '\n'
            << kValidator << part.validator << '\n'
            << kLength << part.length << '\n';
        if (part.front)
            out << kFront << *part.front << '\n';
        out.close();
        // The stream is checked after close so a failed flush counts, and the rename only happens
        // once every byte is written.
        ok = static_cast<bool>(out) && std::rename(fresh.c_str(), record.c_str()) == 0;
    }
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(fresh, ec);
        // On failure the old record goes too, so a record that was not replaced never outlives the
        // attempt.
        std::filesystem::remove(record, ec);
    }
    return ok;
}

void ForgetKeptPart(const std::string& downloadPath) {
    std::error_code ec;
    std::filesystem::remove(KeptPartRecordPath(downloadPath), ec);
}

std::optional<std::uint64_t> KeptBytes(const std::string& downloadPath, const KeptPart& part,
                                       std::string_view package) {
    struct stat st {};
    bool usable = part.package == package && !part.validator.empty() &&
                  ::stat(downloadPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    auto size = static_cast<std::uint64_t>(usable ? st.st_size : 0);
    // A length of 0 means the answer gave none, so neither length check applies then.
    if (usable && part.length != 0 &&
        (size > part.length || (part.front && *part.front > part.length)))
        usable = false;
    if (part.front)
        size = std::min(size, *part.front);
    if (!usable || size == 0) {
        ForgetKeptPart(downloadPath);
        return std::nullopt;
    }
    // Example: with length 1000, a 1000-byte file keeps 999, so the next request asks for the last
    // byte under If-Range. A 600-byte file keeps 600.
    return part.length != 0 && size == part.length ? size - 1 : size;
}

std::string PackageWithoutCounter(std::string_view packagePath) {
    // Without "?t=", rfind gives npos and substr keeps the whole path.
    std::size_t counter = packagePath.rfind("?t=");
    return std::string(packagePath.substr(0, counter));
}

}  // namespace varkoth
