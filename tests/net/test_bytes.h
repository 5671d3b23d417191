// Reproducible bytes that look like a compressed package (no runs, every
// value), for download tests and the download benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varkoth::test {

inline void FillPseudoRandom(char* data, std::size_t size, std::uint32_t seed = 2463534242u) {
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<char>(x);
    }
}

inline std::string PseudoRandomBytes(std::size_t size) {
    std::string data(size, '\0');
    FillPseudoRandom(data.data(), size);
    return data;
}

}  // namespace varkoth::test
