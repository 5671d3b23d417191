// Unpacking a 7z package below a folder, with the result codes the update run
// journals. The 7z decoding (database, coders, filters, CRC) is libarchive's;
// this unit decides what reaches the disk.
//
// Entries are written in archive order with their stored paths below the
// output folder, folders outer first; stored permissions are applied (a
// read-only file loses its write bits). An existing file is replaced unless
// it is read-only, which fails with code 3 whoever runs the launcher. Data
// streams through a bounded buffer, whatever the size of a solid block, and
// each file appears under its name only once it is complete, so files of
// entries before a failure stay and the failing entry leaves nothing behind.
//
// Nothing ever lands outside the output folder: an absolute name, a ".."
// element or a path through a link ends the extraction with code 9, and a link
// entry is written as a plain file holding the link's text. Runs on the
// calling thread; no shared state.
#pragma once

#include <cstdio>
#include <string>

namespace varkoth {

enum ExtractResult : int {
    kExtractOk = 0,
    kExtractCannotOpenInput = 1,
    kExtractCannotCreateOutput = 3,
    kExtractCannotWrite = 4,
    kExtractCannotClose = 5,
    kExtractUnsupported = 6,  // method, filter or encryption the decoder lacks
    kExtractNoMemory = 7,
    kExtractCrcError = 8,
    kExtractOtherError = 9,  // damaged, cut short, not 7z, or an unsafe entry path
};

// Unpacks archivePath below the folder outputPrefix (made when missing; a "/"
// is added between folder and entry names when it lacks one) and returns an
// ExtractResult. Writes each entry's name and the failure's diagnostic text
// to standard output.
int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath);
// The same with the diagnostics written to the given stream (none when null).
int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath,
                   std::FILE* diagnostics);

}  // namespace varkoth
