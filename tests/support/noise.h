// Bytes that do not compress, the same for the same seed, so a package made
// from them has a size a test can reason about.
#pragma once

#include <cstddef>
#include <string>

namespace varkoth::test {

inline std::string Noise(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 23);
    }
    return bytes;
}

}  // namespace varkoth::test
