/*
 * Sums the sizes that libarchive reports for the entries of a 7z package, walking the headers one
 * entry at a time. The reader is freed on every return.
 */
#include "archive/unpacked_size.h"

#include <archive.h>
#include <archive_entry.h>

#include <limits>
#include <memory>

namespace varkoth {

namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

constexpr std::size_t kReadBlock = 64 * 1024;

}  // namespace

std::optional<std::uint64_t> DeclaredUnpackedSize(const std::string& archivePath) {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    // Only the 7z format is enabled, so any other kind of archive fails to open and gives nothing.
    if (!reader || archive_read_support_format_7zip(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), archivePath.c_str(), kReadBlock) != ARCHIVE_OK)
        return std::nullopt;
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            return total;
        // A warning still counts the entry. Any failure gives nothing rather than a partial sum.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return std::nullopt;
        // Entries with no size set, or with size zero or below, add nothing.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
            // The sum saturates: with total at kMost - 10 and size 20, total stays at kMost.
            total = size > kMost - total ? kMost : total + size;
        }
    }
}

}  // namespace varkoth
