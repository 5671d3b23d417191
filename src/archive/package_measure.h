// What a package declares before anything of it is unpacked: the bytes its
// entries unpack to (files, and the text of link entries, which are written
// as plain files) and how many entries (files, folders, links) it makes.
// The header is read in the confined unpacker (extract_package.h), never in
// the launcher's own process: a package is read only inside the box, whose
// memory, CPU and file limits stop a header that asks for too much.
//
// Blocks the calling thread until the unpacker has ended; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "archive/extract_package.h"

namespace varkoth {

struct PackageMeasure {
    // kExtractOk when the header was read; otherwise the code the unpacking
    // of this package would end with (7 for a header that needs more memory
    // than the box allows, 9 for a damaged or non-7z file, 1 when the file
    // cannot be opened).
    int code = kExtractOk;
    std::uint64_t unpackedBytes = 0;  // saturates at UINT64_MAX
    std::uint64_t entries = 0;
};

// Reads the header of the package at archivePath in the confined unpacker,
// with the memory, CPU time, stop request, diagnostics (the failure's text)
// and unpacker program of options; the other fields are not used.
PackageMeasure MeasurePackage(const std::string& archivePath, const ExtractOptions& options);

}  // namespace varkoth
