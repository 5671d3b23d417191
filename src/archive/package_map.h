// Where a package keeps the files a caller wants, for fetching and unpacking
// them alone (a repair): for each name, the entry that makes it and the
// folder (solid block) that holds its data, and where each such folder's
// packed streams lie in the package. Read in the confined unpacker (--map)
// from the start header and tail alone, so the package may be a file with
// holes where its folders lie; the launcher never parses the header itself
// and keeps only what concerns the names it wants, whatever the header
// declares.
//
// Blocks the calling thread until the unpacker has ended; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "archive/extract_package.h"
#include "archive/seven_zip_layout.h"

namespace varkoth {

struct MappedFile {
    std::uint64_t entry = 0;              // index in the archive's order
    std::optional<std::uint64_t> folder;  // none: an empty file
    bool operator==(const MappedFile&) const = default;
};

struct PackageMap {
    // kExtractOk when the header was read; else as MeasurePackage's code (9
    // also for a header the layout reader does not know).
    int code = kExtractOk;
    // The wanted names the package makes as files, each with the entry that
    // makes it last (a later entry of the same name wins, as in unpacking;
    // a name whose last entry is a folder or a link is left out).
    std::map<std::string, MappedFile> files;
    // The packed range of each folder those entries need.
    std::map<std::uint64_t, ByteRange> folders;
    std::uint64_t entries = 0;  // the package's entries, all told
};

// Maps the package at archivePath with the memory, CPU time, stop request,
// diagnostics and unpacker program of options. wanted is asked once per
// file entry with its name as unpacking would write it ("/" between
// folders, no "." elements).
PackageMap MapPackage(const std::string& archivePath, const ExtractOptions& options,
                      const std::function<bool(std::string_view name)>& wanted);

}  // namespace varkoth
