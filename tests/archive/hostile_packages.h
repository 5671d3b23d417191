// Hand-made 7z packages that 7-Zip itself would never write, made at test
// time in a fraction of a second: the data is an LZMA2 stream of one chunk
// repeated (each chunk resets the decoder, so the copies decode alike), and
// a header can declare anything. Test support only.
#pragma once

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

}  // namespace varkoth::test
