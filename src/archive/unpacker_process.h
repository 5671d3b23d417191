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

#include <atomic>
#include <stop_token>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/unpack_report.h"
#include "platform/owned_fd.h"

namespace varkoth {

struct UnpackerJob {
    std::string program;    // the unpacker executable
    int package = -1;       // open for reading
    int outputFolder = -1;  // open; -1 when it could not be made
    // A second output folder that gets every file too; -1: none. (A second
    // folder that could not be made is the caller's failure.)
    int secondOutputFolder = -1;
    // When set, the unpacker holds every file under its partial name until
    // all are unpacked; then place is asked (on the calling thread) whether
    // to put them in place (true) or remove them. Not asked when the
    // unpacking fails: nothing is placed then.
    std::function<bool()> place;
    // A package still being downloaded: the unpacker's end of the arrival
    // socket (package_arrival.h; it stays the caller's) and the package's
    // whole size; -1 for a package that is complete.
    int arrival = -1;
    std::uint64_t arrivingSize = 0;
    std::uint64_t memoryBytes = 0;
    std::uint64_t outputBytes = 0;
    std::uint64_t entryLimit = UINT64_MAX;  // most entries the package may make
    std::uint64_t cpuSeconds = 0;
    // When set, the unpacker only reads the package's header and reports
    // what it declares, which lands here once the result is 0 (the output
    // folder is not used).
    DeclaredContent* measure = nullptr;
    // When set, the unpacker only lists the package (--map): each entry and
    // folder record goes here as it arrives (kind, payload); false spoils the
    // report. The output folder is not used.
    std::function<bool(char kind, std::string_view payload)> map;
    // The entries to unpack (sorted, each once); empty: all.
    std::vector<std::uint64_t> onlyEntries;
    std::FILE* diagnostics = nullptr;         // names and failure texts; none when null
    std::stop_token stop;  // once requested, the unpacker is ended
    std::vector<std::string> extraArguments;  // tests: the unpacker's probes
};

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
