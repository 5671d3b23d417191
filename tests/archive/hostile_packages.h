// Hand-made 7z packages that 7-Zip itself would never write, made at test
// time in a fraction of a second: the data is an LZMA2 stream of one chunk
// repeated (each chunk resets the decoder, so the copies decode alike), and
// a header can declare anything. Test support only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varkoth::test {

struct HostileEntry {
    std::string name;
    std::uint64_t size = 0;  // bytes of the letter 'A'
    bool link = false;       // marked as a symbolic link (its body is its target)
};

// One solid block holding the entries' data one after the other; the header
// is stored plain.
std::string RunPackage(const std::vector<HostileEntry>& entries);

// A package whose (compressed) header declares count empty entries.
std::string ManyEntriesPackage(std::uint64_t count);

// package (made by 7zz with a plain header, -mhc=off, in solid blocks of
// several files) with each folder's CRC stored in its header, as other 7z
// writers store them (7zz stores only each file's); the one of folder wrong
// (counted from 0) is off by a bit. The start header is made to match.
std::string WithFolderCrcs(const std::string& package, std::size_t wrong = SIZE_MAX);

}  // namespace varkoth::test
