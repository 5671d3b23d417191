// Applying a delta package (delta_format.h) in the calling process: the work
// the confined unpacker does with --apply-delta, and what the delta fuzz
// target drives. The package comes from the network, so nothing in it is
// trusted: every size is checked against the format's limits and the list
// before memory is given or a byte written, and every file's SHA-256 against
// the list before it may be placed.
//
// The package is read front to back once. First every "delta" file's source
// is found below the base folder (walked one element at a time, links never
// followed) and must have the listed size and SHA-256. Then each file's
// frames are decoded in order into a new file below the output folder,
// which must hold its files (OutputFolder::HoldFiles): nothing shows before
// the caller judges the whole package. A frame's window of the source is
// mapped, never read whole, so memory stays within one window (at most
// 192 MiB) and one frame's decoder (about its 64 MiB of output) whatever
// the file's size. Output is bounded by the listed sizes: a frame that would
// write past its own target bytes, or frames past the file's listed size,
// end the work before the byte is written.
//
// Codes (extract_result.h):
//   1  a source is missing, not a plain file, or not of its listed size or
//      SHA-256;
//   3  a file's folder cannot be made or a folder stands where it goes; more
//      files than the entry limit;
//   4  the listed sizes exceed the output limit, or a write failed;
//   5  a file could not be closed;
//   6  not a delta package of a version this applier knows;
//   7  the decoder found no memory;
//   8  a file's bytes do not hash to its listed SHA-256;
//   9  the list or a frame breaks the format, a frame fails to decode or
//      writes more than it declares, the package is cut short or has bytes
//      after its last frame, a name leads through a link.
#pragma once

#include <cstdint>

#include "archive/output_folder.h"
#include "archive/package_unpacker.h"

namespace varkoth {

struct DeltaBudget {
    std::uint64_t outputBytes = UINT64_MAX;  // most bytes all files together
    std::uint64_t entryLimit = UINT64_MAX;   // most files
    unsigned creationMask = 022;             // the umask
};

// Applies the package read from the open descriptor package (from its
// start, by position) against the sources below the open folder baseFolder;
// the files go below output, which holds them. names hears each file's name
// as it is reached (may be empty).
UnpackOutcome ApplyDelta(int package, int baseFolder, OutputFolder& output,
                         const DeltaBudget& budget, const EntryListener& names);

}  // namespace varkoth
