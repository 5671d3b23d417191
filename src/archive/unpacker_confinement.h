// The box the unpacker shuts itself into after reading its orders and before
// reading a byte of the package. Every step holds for the rest of the
// process's life and for anything it could start.
#pragma once

#include <cstdint>
#include <string>

namespace varkoth {

struct Confinement {
    int keepFds = 3;                // descriptors below this stay open; all others close
    int writableFolder = -1;        // the output folder, open; -1: write nowhere
    int secondWritableFolder = -1;  // the second output folder, open; -1: none
    int readableFolder = -1;        // a folder it may read below (a delta's base); -1: none
    std::uint64_t memoryBytes = 0;  // address space
    std::uint64_t fileBytes = 0;    // largest file it may write
    std::uint64_t cpuSeconds = 0;   // then SIGXCPU; SIGKILL a few seconds later
};

// In this order: the other descriptors closed; no new privileges; no
// capability (ambient, bounding, inheritable, permitted and effective sets
// emptied, for a launcher run as root); not dumpable (no core file, no tracing by other processes
// of the user); core files, open files (a few dozen), address space, file size and CPU time
// limited, SIGXFSZ ignored so that an over-long write fails instead; then,
// where the kernel offers Landlock, writing only beneath the output folders,
// reading only the system's library folders and the readable folder (the
// package is already open),
// executing nothing. Returns an empty text when done; otherwise the step
// that failed, and the process must not go on. A kernel without Landlock is
// no failure: the unpacker's own path checks still hold.
std::string Confine(const Confinement& confinement);

}  // namespace varkoth
