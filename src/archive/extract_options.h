// What a caller asks of one run of the confined unpacker: its limits, where
// its diagnostics go, how it is stopped, a second output, holding the files
// until they are judged, a package still arriving. The same record travels
// from the road to the process boundary (unpacker_process.h), so a new wish
// is one field, read where it is used.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace varkoth {

inline constexpr std::uint64_t kDefaultUnpackMemory = 512ULL << 20;
inline constexpr std::uint64_t kDefaultUnpackCpuSeconds = 3600;

struct ExtractOptions {
    // Each entry's name and the failure's diagnostic text go here; none when
    // null.
    std::FILE* diagnostics = nullptr;
    // The unpacker's address space.
    std::uint64_t memoryBytes = kDefaultUnpackMemory;
    // Most bytes the package may unpack to (the space the road grants); the
    // output folder's free space bounds it further.
    std::uint64_t outputBytes = UINT64_MAX;
    // Most entries (files, folders and links) the package may make; one
    // more ends the work with code 3 before it is made.
    std::uint64_t entryLimit = UINT64_MAX;
    // The unpacker's CPU time; past it the unpacker is ended (code 9).
    std::uint64_t cpuSeconds = kDefaultUnpackCpuSeconds;
    // Set from another thread to end the unpacker (code 9).
    std::stop_token stop;
    // The unpacker program; empty: the one installed with this program.
    std::string unpacker;
    // A package still being downloaded: the unpacker's end of the arrival
    // socket (package_arrival.h; the download holds the other end in an
    // ArrivalSender) and the package's whole size. The unpacker reads each
    // range once the download has told it; a download that ends short gives
    // code 9. -1: the package is complete.
    int arrival = -1;
    std::uint64_t arrivingSize = 0;
    // A second folder that gets every file too, written in the same pass
    // from the same decoded bytes (made when missing); empty: none. The
    // free space must then hold the package twice.
    std::string secondOutputPrefix;
    // When set, nothing of the package shows until it is judged: every file
    // is held under its partial name until all are unpacked, then place is
    // asked (on the calling thread, while the unpacker waits) whether to put
    // them in place or remove them. A package that fails to unpack is removed
    // without asking. A process killed meanwhile leaves only partial names,
    // which the next run sweeps.
    std::function<bool()> place;
    // Only these entries are unpacked (indices in the archive's order, sorted,
    // each once; package_unpacker.h): the package may lack the folders of
    // the others (holes in a sparse file). Empty: every entry.
    std::vector<std::uint64_t> onlyEntries;
    // More arguments for the unpacker (tests: its probes).
    std::vector<std::string> unpackerArguments;
};

}  // namespace varkoth
