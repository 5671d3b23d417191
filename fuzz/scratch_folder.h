// The folder the targets that write files work in: made once per process
// below /dev/shm where it exists (every input makes and removes a few
// files), removed at the process's exit, holding a sentinel file no input
// may change and the output folder, emptied before each input. A target
// may add folders of its own beside them (named when checking).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>

#include "fuzz/fuzz_check.h"

namespace varkoth::fuzz {

inline constexpr char kSentinelText[] = "the launcher's own file";

struct ScratchFolder {
    std::string root;
    std::string out;
    std::string sentinel;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Made on the first call, never destroyed before the process's exit.
inline const ScratchFolder& TheScratchFolder() {
    static const ScratchFolder* folder = [] {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path top =
            fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path();
        std::string pattern = top / "varkoth-fuzz-XXXXXX";
        FUZZ_EXPECT(::mkdtemp(pattern.data()) != nullptr);
        auto* made = new ScratchFolder{pattern, pattern + "/out", pattern + "/sentinel.txt"};
        std::ofstream(made->sentinel) << kSentinelText;
        std::atexit([] { std::filesystem::remove_all(TheScratchFolder().root); });
        return made;
    }();
    return *folder;
}

// The output folder, empty, for the next input.
inline void EmptyOutput(const ScratchFolder& folder) {
    std::filesystem::remove_all(folder.out);
    std::filesystem::create_directory(folder.out);
}

// Stops the run unless the sentinel is as made and the folder holds the
// output folder, the sentinel and the target's own names, nothing else.
inline void ExpectNothingBeside(const ScratchFolder& folder,
                                std::initializer_list<const char*> own = {}) {
    FUZZ_EXPECT(ReadAll(folder.sentinel) == kSentinelText);
    std::set<std::string> expected = {"out", "sentinel.txt"};
    expected.insert(own.begin(), own.end());
    std::set<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.root))
        beside.insert(entry.path().filename().string());
    FUZZ_EXPECT(beside == expected);
}

}  // namespace varkoth::fuzz
