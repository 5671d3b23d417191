// varkoth-demo-versions: lays out the demo game's version folders, each a
// Windows-style Unity game folder around the native demo game:
//
//   <out>/<version>/ZVRM.exe                       the demo game (native)
//   <out>/<version>/UnityPlayer.dll                same in every version
//   <out>/<version>/ZVRM_Data/globalgamemanagers   names the version
//   <out>/<version>/ZVRM_Data/Managed/Assembly-CSharp.dll       per version
//   <out>/<version>/ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll  same
//   <out>/<version>/ZVRM_Data/resources.assets     per version, --assets-kib KiB
//   <out>/<version>/ZVRM_Data/sharedassets0.assets same, half that size
//
// Contents are pseudo-random bytes fixed by version and file name, so they do
// not compress and the same call always gives the same folders. Between two
// versions a patch therefore holds globalgamemanagers, Assembly-CSharp.dll
// and resources.assets. resources.assets is the same bytes in every version
// but for a sixteenth of it, at a place the version picks, as an asset file
// that a version edits: its delta (varkoth-mkpackage --delta) is that part.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/number_option.h"

namespace {

namespace fs = std::filesystem;

bool WriteBytes(const fs::path& path, const std::string& seed, std::size_t size) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::mt19937_64 random(std::hash<std::string>{}(seed));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    // A Windows image header, as the real files start.
    chunk = "MZ";
    while (chunk.size() < size) {
        std::uint64_t value = random();
        for (int i = 0; i < 8 && chunk.size() < size; ++i) {
            chunk.push_back(static_cast<char>(value >> (8 * i)));
        }
    }
    chunk.resize(size);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return static_cast<bool>(out);
}

// Pseudo-random bytes shared by every version, a sixteenth of them (at an
// offset fixed by the version) the version's own.
bool WriteAssets(const fs::path& path, const std::string& version, std::size_t size) {
    if (!WriteBytes(path, "resources", size))
        return false;
    const std::size_t part = size / 16;
    if (part == 0)
        return true;
    std::mt19937_64 random(std::hash<std::string>{}("resources " + version));
    std::string own(part, '\0');
    for (auto& byte : own)
        byte = static_cast<char>(random());
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(random() % (size - part + 1)));
    out.write(own.data(), static_cast<std::streamsize>(own.size()));
    return static_cast<bool>(out);
}

bool LayOut(const fs::path& folder, const std::string& version, const fs::path& gameExe,
            std::size_t assetBytes) {
    std::error_code ec;
    fs::create_directories(folder / "ZVRM_Data" / "Managed", ec);
    fs::copy_file(gameExe, folder / "ZVRM.exe", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "varkoth-demo-versions: cannot copy %s: %s\n", gameExe.c_str(),
                     ec.message().c_str());
        return false;
    }
    fs::permissions(folder / "ZVRM.exe",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    std::ofstream(folder / "ZVRM_Data" / "globalgamemanagers", std::ios::binary | std::ios::trunc)
        << "Varkoth demo globalgamemanagers\nversion=" << version << "\n";
    fs::path managed = folder / "ZVRM_Data" / "Managed";
    return WriteBytes(folder / "UnityPlayer.dll", "UnityPlayer", 48 * 1024) &&
           WriteBytes(managed / "Assembly-CSharp.dll", "Assembly-CSharp " + version, 24 * 1024) &&
           WriteBytes(managed / "Assembly-CSharp-firstpass.dll", "firstpass", 12 * 1024) &&
           WriteAssets(folder / "ZVRM_Data" / "resources.assets", version, assetBytes) &&
           WriteBytes(folder / "ZVRM_Data" / "sharedassets0.assets", "sharedassets0",
                      assetBytes / 2) &&
           static_cast<bool>(std::ifstream(folder / "ZVRM_Data" / "globalgamemanagers"));
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, versions = "1.0.1,1.0.2";
    std::error_code ec;
    fs::path gameExe = fs::read_symlink("/proc/self/exe", ec).parent_path() / "varkoth-demo-game";
    long long assetKib = 3072;
    enum { kOut = 1000, kVersions, kGameExe, kAssets, kHelp };
    static const option longOptions[] = {
        {"out", required_argument, nullptr, kOut},
        {"versions", required_argument, nullptr, kVersions},
        {"game-exe", required_argument, nullptr, kGameExe},
        {"assets-kib", required_argument, nullptr, kAssets},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    int opt = 0;
    while ((opt = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (opt) {
            case kOut:
                out = optarg;
                break;
            case kVersions:
                versions = optarg;
                break;
            case kGameExe:
                gameExe = optarg;
                break;
            case kAssets:
                if (!varkoth::tools::ParseNumber(optarg, 1, 1024 * 1024, &assetKib)) {
                    std::fprintf(stderr, "varkoth-demo-versions: bad --assets-kib\n");
                    return 2;
                }
                break;
            case kHelp:
                std::puts(
                    "usage: varkoth-demo-versions --out DIR [--versions 1.0.1,1.0.2] "
                    "[--assets-kib 3072] [--game-exe PATH]");
                return 0;
            default:
                return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "varkoth-demo-versions: give --out DIR\n");
        return 2;
    }
    std::stringstream list(versions);
    std::string version;
    while (std::getline(list, version, ',')) {
        if (version.empty() || version.find('/') != std::string::npos || version == "." ||
            version == "..") {
            std::fprintf(stderr, "varkoth-demo-versions: bad version '%s'\n", version.c_str());
            return 2;
        }
        fs::path folder = fs::path(out) / version;
        if (!LayOut(folder, version, gameExe, static_cast<std::size_t>(assetKib) * 1024)) {
            return 1;
        }
        std::printf("%s\n", folder.c_str());
    }
    return 0;
}
