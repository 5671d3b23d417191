// Unpacking a 7z package below a folder, with the result codes the update run
// journals. A package is the most hostile input the launcher reads, so the
// work is done by a separate program, varkoth-unpack, in a confined process:
// limited memory (a package that needs more gives code 7), CPU time and open
// files, no core dumps, no new privileges, and where the kernel offers
// Landlock no file-system access beyond writing below the output folder and
// reading the system's libraries. What lands on disk is decided by
// package_unpacker.h; the process boundary by unpacker_process.h.
//
// The unpacked total may not exceed what the entries declare nor the space
// the caller grants, and never the free space of the output folder's file
// system: a package that would not fit stops with code 4 before the entry
// that does not fit is written. The output folder is made (with its parents)
// when missing and removed again when nothing was unpacked into it.
//
// Blocks the calling thread until the unpacker has ended; several calls may
// run at once. The launcher's own memory stays flat meanwhile.
#pragma once

#include <cstdio>
#include <string>

#include "archive/extract_options.h"
#include "archive/extract_result.h"

namespace varkoth {

// Unpacks archivePath below the folder outputPrefix (a final "/" is
// optional) and returns an ExtractResult.
int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath,
                   const ExtractOptions& options);
// The same with default limits and the diagnostics on the given stream.
int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath,
                   std::FILE* diagnostics);
// The same with the diagnostics on standard output.
int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath);

}  // namespace varkoth
