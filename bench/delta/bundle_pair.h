// The bundle pair of the delta benchmarks: a 200 MiB asset bundle of 1 MiB
// blocks (compressed data and half-compressible data) and its next version
// (2 blocks inserted, 2 removed, 3 edited in place, 2 recompressed (their
// second half new), 1 replaced), written as ZVRM_Data/data.unity3d below two
// folders. The same bytes on every run.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varkoth::bench {

struct Lcg {
    std::uint64_t state;
    std::uint32_t Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

// Data that no compressor shrinks (what an asset bundle's compressed
// textures and sounds look like), or half-compressible data (meshes, tables
// of floats): random bytes of a 16-letter alphabet.
inline std::string Block(std::size_t size, std::uint64_t seed, bool compressible) {
    Lcg lcg{seed * 2654435761ULL + 1};
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t word = lcg.Next();
        if (compressible)
            word &= 0x0f0f0f0fU;
        std::memcpy(&bytes[i], &word, 4);
    }
    return bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void MakeBundle(const std::string& base, const std::string& next) {
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<std::string> blocks;
    for (std::uint64_t i = 0; i < 200; ++i)
        blocks.push_back(Block(kBlock, i, i % 3 == 0));
    std::string old;
    for (const auto& block : blocks)
        old += block;
    WriteBytes(base + "/ZVRM_Data/data.unity3d", old);
    old.clear();
    blocks[20].replace(1000, 4096, Block(4096, 1001, false));  // edited
    blocks[90].replace(50000, 300, Block(300, 1002, false));
    blocks[150].replace(700000, 20000, Block(20000, 1003, true));
    blocks[60].replace(kBlock / 2, kBlock / 2, Block(kBlock / 2, 1004, false));  // recompressed
    blocks[120].replace(kBlock / 2, kBlock / 2, Block(kBlock / 2, 1005, false));
    blocks[170] = Block(kBlock, 1006, false);  // replaced
    blocks.erase(blocks.begin() + 140);        // removed
    blocks.erase(blocks.begin() + 40);
    blocks.insert(blocks.begin() + 100, Block(kBlock / 2, 1007, false));  // inserted
    blocks.insert(blocks.begin() + 10, Block(kBlock / 2, 1008, true));
    std::string fresh;
    for (const auto& block : blocks)
        fresh += block;
    WriteBytes(next + "/ZVRM_Data/data.unity3d", fresh);
}

}  // namespace varkoth::bench
