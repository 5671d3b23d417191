/*
 * Picks, among a version folder's leftover download files for one game code, the part whose record
 * shows the most bytes kept for the given package, renames it with its record to this run's
 * download path, and deletes every other download file and record found. Download names are
 * recognised by shape alone: a stem ending in _Game, fourteen digits, and one of three suffixes.
 */
#include "update/install/kept_download.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "net/kept_part.h"

namespace varkoth {

namespace fs = std::filesystem;

void PrepareDownloadFile(const std::string& versionFolder, const std::string& gameCode,
                         const std::string& package, const std::string& downloadPath) {
    const std::string prefix = gameCode + "_Game";
    std::vector<fs::path> files;  // download files and their (possibly orphaned) records
    std::optional<fs::path> best;
    std::uint64_t bestBytes = 0;
    std::error_code ec;
    for (fs::directory_iterator it(versionFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!name.starts_with(prefix) || !it->is_regular_file(typeError))
            continue;
        if (name.ends_with(".dat")) {
            files.push_back(it->path());
            std::optional<KeptPart> part = ReadKeptPart(it->path().string());
            std::optional<std::uint64_t> bytes;
            // A part counts only when its record reads and KeptBytes gives bytes for this package;
            // one with 0 bytes is never chosen, since bestBytes starts at 0 and must be exceeded.
            if (part)
                bytes = KeptBytes(it->path().string(), *part, package);
            if (bytes && *bytes > bestBytes) {
                best = it->path();
                bestBytes = *bytes;
            }
        } else if (name.ends_with(".dat.resume") || name.ends_with(".dat.resume.new")) {
            files.push_back(it->path());
        }
    }
    if (best) {
        const std::string from = best->string();
        if (from != downloadPath) {
            // The bytes first: a record is only ever read beside its file.
            fs::rename(from, downloadPath, ec);
            if (!ec)
                fs::rename(KeptPartRecordPath(from), KeptPartRecordPath(downloadPath), ec);
        }
    }
    for (const fs::path& path : files) {
        const std::string p = path.string();
        // Compared with the names collected before the renames; a renamed file's old path no
        // longer exists, so removing it does nothing. Without a best part every collected file
        // goes.
        const bool adopted = best && (p == downloadPath || p == KeptPartRecordPath(downloadPath));
        if (!adopted)
            fs::remove(path, ec);
    }
}

bool IsDownloadFileName(std::string_view name) {
    constexpr std::string_view kMiddle = "_Game";
    constexpr std::size_t kStampDigits = 14;
    for (std::string_view suffix : {".dat.resume.new", ".dat.resume", ".dat"}) {
        if (!name.ends_with(suffix))
            continue;
        const std::string_view head = name.substr(0, name.size() - suffix.size());
        // Example: "G_Game12345678901234.dat" leaves a head of 20 chars, more than the 19 of _Game
        // plus the stamp, so it passes; the game code needs at least one char and is not itself
        // checked.
        if (head.size() <= kMiddle.size() + kStampDigits)
            return false;
        const std::string_view stamp = head.substr(head.size() - kStampDigits);
        return head.substr(0, head.size() - kStampDigits).ends_with(kMiddle) &&
               stamp.find_first_not_of("0123456789") == std::string_view::npos;
    }
    return false;
}

void RemoveDownloadFiles(const std::string& folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (IsDownloadFileName(it->path().filename().string()) && it->is_regular_file(typeError))
            files.push_back(it->path());
    }
    // Removal waits for the end of the scan, as std::filesystem leaves unspecified whether an
    // iterator sees entries removed meanwhile.
    for (const fs::path& path : files)
        fs::remove(path, ec);
}

}  // namespace varkoth
