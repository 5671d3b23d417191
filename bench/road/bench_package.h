// The road benchmark's packages: a Unity-like game of about twice the
// nominal size unpacked (half text-like data that compresses, half random data
// that does not; many small files and some large ones), packed by 7zz with
// LZMA2 at a given level, and its MD5 manifest. The bytes depend only on the
// size and the level, so a package is made once and kept in a cache folder
// named after both; later runs find it there.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backends/linux/linux_processes.h"
#include "platform/file_digest.h"

namespace varkoth::bench {

// Bump when the generator changes, so cached packages are made again.
constexpr char kGeneratorVersion[] = "g2";

class Bytes {
  public:
    explicit Bytes(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    void Random(std::string& out, std::size_t size) {
        out.resize(size);
        for (std::size_t i = 0; i < size; i += 8) {
            const std::uint64_t value = Next();
            std::copy_n(reinterpret_cast<const char*>(&value), std::min<std::size_t>(8, size - i),
                        out.data() + i);
        }
    }

    // Lines of script-like text over a vocabulary with a skewed frequency,
    // which LZMA packs about five times smaller.
    void Text(std::string& out, std::size_t size) {
        static const std::vector<std::string> vocabulary = Vocabulary();
        static const char* const kOps[] = {" = ", " + ", "(", ", ", ".", " == ", " * "};
        out.clear();
        out.reserve(size + 64);
        while (out.size() < size) {
            const int words = 2 + static_cast<int>(Next() % 6);
            out.append(static_cast<std::size_t>(Next() % 3) * 4, ' ');
            for (int w = 0; w < words; ++w) {
                // Squaring the uniform draw favours the early words.
                const std::uint64_t r = Next() % 4096;
                out += vocabulary[static_cast<std::size_t>(r * r / 4096)];
                out += w + 1 < words ? kOps[Next() % 7] : "";
            }
            if (Next() % 3 == 0)
                out += " " + std::to_string(Next() % 100000);
            out += ";\n";
        }
        out.resize(size);
    }

  private:
    static std::vector<std::string> Vocabulary() {
        static const char* const kSyllables[] = {"ka", "ro", "th",  "ven", "dar", "mi",  "lo",
                                                 "sa", "qu", "est", "ite", "pla", "yer", "ser",
                                                 "ve", "ra", "hea", "lth", "ma",  "na"};
        Bytes pick(7);
        std::vector<std::string> words;
        for (int i = 0; i < 4096; ++i) {
            std::string word;
            for (int s = 0, n = 2 + static_cast<int>(pick.Next() % 3); s < n; ++s)
                word += kSyllables[pick.Next() % 20];
            words.push_back(word + (i % 5 == 0 ? "_" + std::to_string(i) : ""));
        }
        return words;
    }

    std::uint64_t state_;
};

inline bool WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

// The game folder: ZVRM.exe and the Unity files the launcher tests, managed
// code, many small script files (about 10 per MiB of nominal size, 0.5 to
// 24 KiB each) and asset bundles of 1 to 48 MiB, until text and random data
// each reach the nominal size.
inline bool MakeBenchGame(const std::filesystem::path& dir, std::uint64_t nominalMiB) {
    Bytes bytes(nominalMiB);
    std::string block;
    const std::uint64_t target = nominalMiB << 20;
    std::uint64_t text = 0, random = 0;
    auto put = [&](const std::string& name, std::size_t size, bool isText) {
        isText ? bytes.Text(block, size) : bytes.Random(block, size);
        if (name == "ZVRM.exe")
            block.replace(0, 2, "MZ");
        (isText ? text : random) += size;
        return WriteFileBytes(dir / name, block);
    };
    bool ok = put("ZVRM.exe", 1 << 20, false) &&
              put("ZVRM_Data/globalgamemanagers", 1 << 20, true) &&
              put("ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll", 512 << 10, true) &&
              put("ZVRM_Data/Managed/Assembly-CSharp.dll", 2 << 20, true);
    for (int n = 0; ok && n < 40; ++n)
        ok = put("ZVRM_Data/Managed/Library" + std::to_string(n) + ".dll",
                 64 * 1024 + bytes.Next() % (960 * 1024), true);
    const std::uint64_t smallFiles = nominalMiB * 10;
    for (std::uint64_t n = 0; ok && n < smallFiles; ++n)
        ok = put("ZVRM_Data/StreamingAssets/lua/m" + std::to_string(n / 100) + "/s" +
                     std::to_string(n) + ".lua",
                 512 + bytes.Next() % (24 * 1024 - 512), true);
    for (int n = 0; ok && (text < target || random < target); ++n) {
        const bool isText = text < target && (random >= target || n % 2 == 0);
        const std::uint64_t left = target - (isText ? text : random);
        const std::uint64_t size =
            std::min<std::uint64_t>(left, (1 << 20) + bytes.Next() % (47 << 20));
        ok = put("ZVRM_Data/StreamingAssets/AssetBundles/bundle" + std::to_string(n) +
                     (isText ? ".txt" : ".bin"),
                 size, isText);
    }
    return ok;
}

struct BenchPackage {
    std::uint64_t nominalMiB = 0;
    int level = 1;
    std::filesystem::path folder;  // holds version/7.0.16/ZVRM.7z and md5.txt
    std::uint64_t packedBytes = 0;
    std::uint64_t unpackedBytes = 0;
    std::uint64_t files = 0;

    std::string Name() const { return std::to_string(nominalMiB) + "m-mx" + std::to_string(level); }
    std::filesystem::path Package() const { return folder / "version/7.0.16/ZVRM.7z"; }
};

inline void MeasureTree(const std::filesystem::path& dir, BenchPackage& p) {
    p.unpackedBytes = p.files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) {
            p.unpackedBytes += entry.file_size();
            ++p.files;
        }
}

// Finds the package in cache or makes it there (game folder, 7zz a, md5.txt
// listing the executable and the Unity files and the package's digest).
inline bool CachedBenchPackage(const std::filesystem::path& cache, BenchPackage& p) {
    namespace fs = std::filesystem;
    p.folder = cache / (std::string(kGeneratorVersion) + "-" + p.Name());
    const fs::path stats = p.folder / "stats";
    if (fs::exists(p.folder / "version/7.0.16/md5.txt") && fs::exists(stats)) {
        FILE* in = std::fopen(stats.c_str(), "r");
        unsigned long long unpacked = 0, files = 0;
        const bool read = in != nullptr && std::fscanf(in, "%llu %llu", &unpacked, &files) == 2;
        if (in != nullptr)
            std::fclose(in);
        if (read) {
            p.unpackedBytes = unpacked;
            p.files = files;
            p.packedBytes = fs::file_size(p.Package());
            return true;
        }
    }
    fs::remove_all(p.folder);
    const fs::path game = p.folder / "game";
    std::printf("making package %s in %s ...\n", p.Name().c_str(), p.folder.c_str());
    std::fflush(stdout);
    if (!MakeBenchGame(game, p.nominalMiB))
        return false;
    MeasureTree(game, p);
    fs::create_directories(p.Package().parent_path());
    if (LinuxProcesses().SpawnAndWait(
            {"7zz", "a", "-t7z", "-m0=LZMA2", "-mx=" + std::to_string(p.level), "-bd", "-bso0",
             "-bsp0", p.Package().string(), "ZVRM.exe", "ZVRM_Data"},
            game.string()) != 0)
        return false;
    std::string list;
    for (const char* name : {"ZVRM.exe", "ZVRM_Data/globalgamemanagers",
                             "ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll",
                             "ZVRM_Data/Managed/Assembly-CSharp.dll"}) {
        const std::string md5 = FileMd5((game / name).string());
        std::string manifestName = name;
        std::replace(manifestName.begin(), manifestName.end(), '/', '\\');
        list += (list.empty() ? "" : "|") + manifestName + ":" + md5 + "," + md5;
    }
    const std::string manifest =
        "ttver#7.0.16#" + list + "#" + FileMd5(p.Package().string()) + ",0123456789abcdef";
    fs::remove_all(game);
    p.packedBytes = fs::file_size(p.Package());
    return WriteFileBytes(p.folder / "version/7.0.16/md5.txt", manifest) &&
           WriteFileBytes(stats,
                          std::to_string(p.unpackedBytes) + " " + std::to_string(p.files) + "\n");
}

}  // namespace varkoth::bench
