// How the folders (solid blocks) of a 7z package are shared among several
// readers, each a libarchive reader of its own on a thread of its own.
//
// libarchive decodes nothing for entries skipped before a reader has decoded
// anything, but decodes every entry it skips after that: a reader may only
// start at a folder's first entry and go on in order. So the folders are cut
// into runs of consecutive folders; readers take the runs in order, and one
// that takes the run after the one it finished goes on, any other starts a
// fresh reader at the run's first entry. Runs are made at most about as
// small as a folder, and large enough that opening a reader again (the
// header parsed, the entries before the run passed over) stays cheap.
//
// Some entries alone (a repair) are unpacked in runs too: the folders that
// hold their data, each from its first entry, and entries without data each
// alone; a reader goes on from one run to the next only when the next begins
// where it ended, so it never passes over a folder it would have to decode.
//
// Plain functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "archive/package_reader.h"
#include "archive/seven_zip_layout.h"

namespace varkoth {

struct FolderRun {
    std::uint64_t firstEntry = 0;         // in the archive's order
    std::uint64_t endEntry = UINT64_MAX;  // the next run's first entry
    bool operator==(const FolderRun&) const = default;
};

// How many of at most readers readers are worth starting for folders: 1 for
// a single folder, a package under 16 MiB unpacked or a coder whose needs are
// not known; else as many as fit, with their decoders, stacks and buffers, in
// half of memoryBytes (the unpacker's address space), the other half left to
// the rest of the process and to what a hostile header asks for.
int ReadersFor(const std::vector<SevenZipFolder>& folders, int readers, std::uint64_t memoryBytes);

// The runs for readers readers, in order: the first starts at entry 0, the
// last ends at UINT64_MAX, and every other edge is a folder's first entry.
std::vector<FolderRun> FolderRuns(const std::vector<SevenZipFolder>& folders, int readers);

// The runs that unpack the entries (indices in the archive's order, sorted,
// each once) and no folder that holds none of them: each folder holding one
// of them from its first entry to the next folder's, and each entry without
// data that no such run covers as [entry, entry + 1). Nothing when an entry
// lies past the package's last.
std::optional<std::vector<FolderRun>> ChosenRuns(const SevenZipContents& contents,
                                                 std::span<const std::uint64_t> entries);

// The package's folders, read from its own start header and tail (waiting
// for them when the package is still arriving); nothing when they cannot be
// read so.
std::optional<std::vector<SevenZipFolder>> PackageFolders(const PackageReader& package);
// The same with the folders' packed ranges and the entries that have data.
std::optional<SevenZipContents> PackageContents(const PackageReader& package);

}  // namespace varkoth
