// Unpacking a 7z package below an open output folder, in the calling process:
// the work the confined unpacker (varkoth-unpack) does for the launcher, and
// what the extraction fuzz target drives. The 7z decoding (database, coders,
// filters, each entry's CRC) is libarchive's; this unit decides what reaches
// the disk, and checks each folder's (solid block's) CRC, which libarchive
// does not: a folder whose data fails it ends the work with code 8 once its
// last entry is unpacked.
//
// Entries are written in archive order with their stored paths below the
// output folder, folders outer first; stored permissions are applied (a
// read-only file loses its write bits). An existing file is replaced, also a
// read-only one; a folder where a file goes fails with code 3. Data
// streams through a bounded buffer, whatever the size of a solid block, and
// each file appears under its name only once it is complete, so files of
// entries before a failure stay and the failing entry leaves nothing behind.
//
// Nothing ever lands outside the output folder: an absolute name, a ".."
// element or a path through a link ends the work with code 9, and a link
// entry is written as a plain file holding the link's text. No entry writes
// more than its declared size, and the entries together write no more than
// the budget: an entry that would not fit ends the work with code 4 before
// anything of it is written. The package makes no more entries than the
// budget allows, counted in the package's order whoever unpacks them.
//
// Files that are held (OutputFolder::HoldFiles) show nothing until the whole
// package is judged, so there the work may be shared: with budget.readers
// above 1 and a package of several folders, readers on threads of their own
// unpack runs of folders at once (folder_runs.h), each into a Sibling of the
// outputs that the outputs adopt at the end. The outcome is the one a single
// reader would have met first: of the failures, the earliest in the package.
// Otherwise everything runs on the calling thread. No state outlives a call.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "archive/output_folder.h"
#include "archive/package_reader.h"
#include "archive/unpack_report.h"

namespace varkoth {

struct UnpackBudget {
    // Most bytes all entries may unpack to together.
    std::uint64_t outputBytes = UINT64_MAX;
    // Most entries (files, folders, links) the package may make: the entry
    // after them ends the work with code 3 before anything of it is made.
    std::uint64_t entryLimit = UINT64_MAX;
    // Permission bits that new files do not get (the umask).
    unsigned creationMask = 022;
    // Most readers to unpack with at once (held files only), and the
    // unpacker's address space, half of which their decoders, stacks and
    // buffers may take (folder_runs.h).
    int readers = 1;
    std::uint64_t memoryBytes = 512ULL << 20;
};

// Hears each entry's name as the entry is reached.
using EntryListener = std::function<void(std::string_view name)>;

struct UnpackOutcome {
    int code = 0;         // an ExtractResult; never 1 (the package is already open)
    std::string failure;  // FailureText of the code, with the decoder's explanation
};

// Unpacks the package below output, and with second below that folder too:
// each file is written to both in the same pass, from the same decoded
// bytes, and an entry that fails in either leaves nothing in both. entries
// may be empty (it may be called from several threads, one at a time); the
// budget counts each entry once.
//
// With only (entry indices in the archive's order, sorted, each once), just
// those entries are made, and only the folders that hold their data are
// read: the package's other folders may be absent (a file with holes where
// they lie). The other entries of those folders are decoded and checked, not
// written. Code 9 when the header does not show where the entries are (a
// header the layout reader does not know) or an entry is not in the package.
// libarchive reads a link's text with its entry, so a package with links
// in folders that are absent fails as a damaged one.
UnpackOutcome UnpackInto(PackageReader& package, OutputFolder& output, const UnpackBudget& budget,
                         const EntryListener& entries, OutputFolder* second = nullptr,
                         std::span<const std::uint64_t> only = {});

// What the package's header declares, read as UnpackInto reads it but
// without unpacking an entry: the bytes the entries unpack to (each file's
// declared size and each link's text, which becomes a file) and the number of
// entries. Only the header is decoded, and the texts of links, which
// libarchive reads with their entries; declared is set (zero unless the code
// is 0). The code of a header that cannot be read is the one its unpacking
// would end with.
UnpackOutcome MeasureHeader(PackageReader& package, DeclaredContent& declared);

// What the package's header lists, for fetching and unpacking some entries
// alone (--map): each entry in order (ReportWriter::Entry) with the folder
// that holds its data, its kind and the name UnpackInto would write it
// under, then each folder's packed range (ReportWriter::Folder). The header
// is read as MeasureHeader reads it, no entry's data is decoded but a link's
// text; code 9 when the layout reader does not know the header.
UnpackOutcome ListEntries(PackageReader& package, ReportWriter& report);

// The process's umask, read without changing it (from /proc, so that no
// other thread ever sees a changed mask); 022 when it cannot be read.
unsigned CreationMask();

}  // namespace varkoth
