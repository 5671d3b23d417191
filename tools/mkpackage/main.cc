// varkoth-mkpackage: turns a game folder into what the resource server offers
// for one version: the full packages (32- and 64-bit), the patch package (the
// files that changed since the previous version) and the MD5 manifest, laid
// out as <out>/version/<version>/ for the resource server.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/number_option.h"
#include "package_plan.h"
#include "seven_zip.h"
#include "update/version_files.h"

namespace {

namespace fs = std::filesystem;
using namespace varkoth::mkpackage;
using varkoth::FileMd5;

void Usage(std::FILE* out) {
    std::fputs(
        "usage: varkoth-mkpackage --game DIR --version V --out DIR [options]\n"
        "  --game DIR        the game folder of this version (holds <code>.exe, <code>_Data/)\n"
        "  --version V       the version text the launcher asks for, e.g. 1.0.2\n"
        "  --out DIR         writes DIR/version/V/{<code>.7z,<code>_64.7z,<code>_s.7z,md5.txt}\n"
        "  --previous DIR    the base version's game folder: the patch package holds the\n"
        "                    files that are new or changed since then\n"
        "  --game64 DIR      the 64-bit game folder (default: --game)\n"
        "  --game-code CODE  the game's code (default ZVRM)\n"
        "  --check NAME      a file the launcher checks, relative to the game folder; up to\n"
        "                    four (default: the executable and the Unity files present)\n"
        "  --level N         7z compression level 0-9 (default 5)\n",
        out);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "varkoth-mkpackage: %s\n", message.c_str());
    return 1;
}

bool IsPlainCode(const std::string& code) {
    return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

std::string Backslashed(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

bool Pack(const std::string& archive, const std::string& folder,
          const std::vector<std::string>& files, int level) {
    SevenZipResult packed = PackFiles(archive, folder, files, level);
    if (!packed.ok) {
        std::fprintf(stderr, "varkoth-mkpackage: %s: %s\n", archive.c_str(),
                     packed.message.c_str());
        return false;
    }
    std::error_code ec;
    std::printf("  %-12s %10llu bytes, %zu files\n", fs::path(archive).filename().c_str(),
                static_cast<unsigned long long>(fs::file_size(archive, ec)), files.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string game, version, out, previous, game64, code = "ZVRM";
    std::vector<std::string> checks;
    int level = 5;
    enum { kGame = 1000, kVersion, kOut, kPrevious, kGame64, kCode, kCheck, kLevel, kHelp };
    static const option longOptions[] = {
        {"game", required_argument, nullptr, kGame},
        {"version", required_argument, nullptr, kVersion},
        {"out", required_argument, nullptr, kOut},
        {"previous", required_argument, nullptr, kPrevious},
        {"game64", required_argument, nullptr, kGame64},
        {"game-code", required_argument, nullptr, kCode},
        {"check", required_argument, nullptr, kCheck},
        {"level", required_argument, nullptr, kLevel},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    int opt = 0;
    while ((opt = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (opt) {
            case kGame:
                game = optarg;
                break;
            case kVersion:
                version = optarg;
                break;
            case kOut:
                out = optarg;
                break;
            case kPrevious:
                previous = optarg;
                break;
            case kGame64:
                game64 = optarg;
                break;
            case kCode:
                code = optarg;
                break;
            case kCheck:
                checks.emplace_back(optarg);
                break;
            case kLevel: {
                long long value = 0;
                if (!varkoth::tools::ParseNumber(optarg, 0, 9, &value)) {
                    return Fail("--level takes 0 to 9");
                }
                level = static_cast<int>(value);
                break;
            }
            case kHelp:
                Usage(stdout);
                return 0;
            default:
                Usage(stderr);
                return 2;
        }
    }
    if (optind < argc || game.empty() || version.empty() || out.empty()) {
        Usage(stderr);
        return 2;
    }
    if (!IsPlainVersion(version)) {
        return Fail("the version must be one folder name of letters, digits, '.', '_', '-'");
    }
    if (!IsPlainCode(code)) {
        return Fail("the game code must be letters and digits");
    }
    if (game64.empty()) {
        game64 = game;
    }
    for (const auto* folder : {&game, &game64, &previous}) {
        if (!folder->empty() && !fs::is_directory(*folder)) {
            return Fail("no folder " + *folder);
        }
    }
    for (auto& check : checks) {
        std::replace(check.begin(), check.end(), '\\', '/');
    }
    if (checks.size() > kMaxCheckedFiles) {
        return Fail("at most four --check files: the launcher reads no more");
    }

    std::vector<std::string> skipped;
    std::vector<std::string> files = ListFiles(game, &skipped);
    for (const auto& entry : skipped) {
        std::fprintf(stderr, "varkoth-mkpackage: skipping %s (not a regular file)\n",
                     entry.c_str());
    }
    std::string exe = code + ".exe";
    if (std::find(files.begin(), files.end(), exe) == files.end()) {
        return Fail("no " + exe + " at the top of " + game +
                    ": the launcher tests for it after unpacking");
    }
    std::vector<std::string> files64 = game64 == game ? files : ListFiles(game64, nullptr);

    fs::path target = fs::path(out) / "version" / version;
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        return Fail("cannot create " + target.string() + ": " + ec.message());
    }
    std::printf("%s:\n", target.c_str());
    std::string full = (target / (code + ".7z")).string();
    std::string full64 = (target / (code + "_64.7z")).string();
    std::string patch = (target / (code + "_s.7z")).string();
    if (!Pack(full, game, files, level) || !Pack(full64, game64, files64, level)) {
        return 1;
    }
    std::vector<std::string> digests = {FileMd5(full), FileMd5(full64)};
    if (!previous.empty()) {
        std::vector<std::string> changed = ChangedFiles(game, previous, files);
        if (changed.empty()) {
            return Fail("no file differs from " + previous + ": nothing to put in a patch");
        }
        if (!Pack(patch, game, changed, level)) {
            return 1;
        }
        for (const auto& file : changed) {
            std::printf("    patch: %s\n", file.c_str());
        }
        digests.push_back(FileMd5(patch));
    } else {
        fs::remove(patch, ec);  // a stale patch would not match the manifest
    }

    if (checks.empty()) {
        for (const auto& name : DefaultCheckedFiles(code)) {
            if (fs::is_regular_file(fs::path(game) / name)) {
                checks.push_back(name);
            }
        }
    }
    std::vector<CheckedFile> checked;
    for (const auto& name : checks) {
        CheckedFile file{Backslashed(name), FileMd5((fs::path(game) / name).string()),
                         FileMd5((fs::path(game64) / name).string())};
        if (file.md5For32.empty() || file.md5For64.empty()) {
            return Fail("cannot read " + name + " in the game folder");
        }
        checked.push_back(file);
    }
    std::string manifest = ComposeManifest(version, checked, digests);
    if (manifest.size() >= kManifestLimit) {
        return Fail("the manifest would be " + std::to_string(manifest.size()) +
                    " bytes; the launcher ignores manifests of 2000 bytes or more");
    }
    std::ofstream(target / "md5.txt", std::ios::binary) << manifest;
    if (!fs::is_regular_file(target / "md5.txt")) {
        return Fail("cannot write the manifest");
    }
    std::printf("  md5.txt      %zu bytes, %zu checked files\n", manifest.size(), checked.size());
    return 0;
}
