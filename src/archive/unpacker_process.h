// The launcher's side of the confined unpacker: finding the program, starting
// it with the package, the output folder and the limits, relaying what it
// reports and waiting for it. The unpacker is never trusted: a report that
// breaks the protocol, a result that is no extraction code or an unpacker
// that dies, overruns its time or is stopped all give code 9. Memory here
// stays flat whatever the package: the unpacker holds the decoder's.
//
// Called on the update worker (any thread but one that must not block); the
// call blocks until the unpacker has ended and been collected.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/extract_options.h"
#include "archive/unpack_report.h"
#include "platform/owned_fd.h"

namespace varkoth {

// One run of the unpacker: the caller's options (an empty unpacker program:
// the one installed with this program) and the descriptors opened for it.
struct UnpackerJob {
    ExtractOptions options;
    int package = -1;       // open for reading
    int outputFolder = -1;  // open; -1 when it could not be made
    // A second output folder that gets every file too; -1: none. (A second
    // folder that could not be made is the caller's failure.)
    int secondOutputFolder = -1;
    // The base folder, open: the package is a delta package (delta_format.h)
    // applied against it, always held (options.place must be set). -1: a 7z
    // package.
    int baseFolder = -1;
    // When set, the unpacker only reads the package's header and reports
    // what it declares, which lands here once the result is 0 (the output
    // folder is not used).
    DeclaredContent* measure = nullptr;
    // When set, the unpacker only lists the package (--map): each entry and
    // folder record goes here as it arrives (kind, payload); false spoils the
    // report. The output folder is not used.
    std::function<bool(char kind, std::string_view payload)> map;
};

// A job that only reads the package (a measure or a map): the caller's
// unpacker, memory, CPU time, diagnostics and stop; nothing written, held or
// arriving.
UnpackerJob ReadingJob(const ExtractOptions& options, int package);

// The package at path, opened for the unpacker; empty (and code 1's text
// said on diagnostics) when it cannot be opened or is a folder.
OwnedFd OpenPackage(const std::string& path, std::FILE* diagnostics);

// Runs the job and returns the unpacker's result code. A job that runs far
// past its CPU time without ending (twice as long, in wall-clock time) is
// ended too.
int RunUnpacker(const UnpackerJob& job);

// The unpacker belonging to the program at exePath: beside it (the build
// tree, tests), else in ../libexec/varkoth/ (an installed prefix). Empty when
// neither is an executable file.
std::string FindUnpacker(const std::string& exePath);
// The same for this process's own program (/proc/self/exe).
std::string FindUnpacker();

}  // namespace varkoth
