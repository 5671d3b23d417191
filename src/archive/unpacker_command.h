// The confined unpacker's command line, as the launcher writes it
// (archive/unpacker_process.h) and varkoth-unpack reads it: one value, so
// the two ends cannot drift apart. Descriptors: 3 the package, open for
// reading; 4 the output folder (absent without output); 5 the report pipe
// (unpack_report.h); the others by mode and option below. Arguments:
//
//   --parent PID          the launcher: the unpacker dies with it
//   --memory BYTES        address space
//   --output-limit BYTES  most bytes the package may unpack to
//   --entry-limit N       most entries (files, folders, links) it may make
//   --cpu SECONDS         CPU time
//   --names               report each entry's name
//   --no-output           there is no output folder
//   --arriving SIZE       the package (SIZE bytes) is still being downloaded:
//                         6 is the socket that tells which ranges are on disk
//   --second-output       7 is a second output folder that gets every file too
//   --hold                keep the files under partial names, report 'U' once
//                         all are unpacked and wait for the verdict on socket 8
//   --measure             unpack nothing: read the package's header and report
//                         what it declares ('M'); no output folder is used
//   --apply-delta         the package is a delta package: apply it against the
//                         base folder, 9 (readable, nothing else there), holding
//                         the files as --hold does (socket 8)
//   --map                 unpack nothing: report each entry and each folder's
//                         packed range ('E', 'F'); no output folder is used
//   --entries LIST        unpack only these entries (entry_list.h; may be
//                         given again to continue the list); the package's
//                         other folders may be absent
//   --probe-write PATH    (tests) instead of unpacking, once confined, try to
//   --probe-read PATH     make and write, or to read, PATH: code 0 when it
//   --probe-spin          worked, 3 or 1 when refused; or spin until the CPU
//   --probe-capabilities  limit ends the process; or look at the capability
//                         sets: code 0 when all are empty, else 9
//
// Plain values and functions; the reading uses getopt, so one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varkoth {

// What the unpacker does with the package.
enum class UnpackerMode {
    kUnpack,      // the entries into the output folder(s)
    kMeasure,     // --measure
    kMap,         // --map
    kApplyDelta,  // --apply-delta
};

// The tests' ways of trying to break out of the box, in place of the work.
enum class UnpackerProbe { kNone, kWrite, kRead, kSpin, kCapabilities };

struct UnpackerCommand {
    long parent = 0;
    std::uint64_t memory = 0;
    std::uint64_t outputLimit = 0;
    std::uint64_t entryLimit = UINT64_MAX;
    std::uint64_t cpu = 0;
    UnpackerMode mode = UnpackerMode::kUnpack;
    bool names = false;
    bool output = true;
    bool secondOutput = false;
    bool hold = false;
    bool arriving = false;
    std::uint64_t packageSize = 0;       // with arriving
    std::vector<std::uint64_t> entries;  // sorted, each once; empty: all
    UnpackerProbe probe = UnpackerProbe::kNone;
    std::string probePath;  // kWrite, kRead

    bool operator==(const UnpackerCommand&) const = default;
};

// The arguments that carry command, program name aside, in the order above.
std::vector<std::string> UnpackerArguments(const UnpackerCommand& command);

// The command argv carries (argv[0] the program); nothing for an unknown
// option, a bad number, a combination no mode allows (a measure or a map
// writes nothing and waits for no verdict; a delta is always held, read
// whole and written to one folder) or no parent, memory or CPU time.
std::optional<UnpackerCommand> ReadUnpackerCommand(int argc, char** argv);

}  // namespace varkoth
