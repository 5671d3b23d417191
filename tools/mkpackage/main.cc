// varkoth-mkpackage: turns a game folder into what the resource server offers
// for one version: the full packages (32- and 64-bit) with their file lists,
// the patch package (the files that changed since the previous version), the
// MD5 manifest and, with a signing key, the signed SHA-256 list, laid out as
// <out>/version/<version>/ for the resource server. "varkoth-mkpackage keygen" makes a signing key.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/number_option.h"
#include "delta_package.h"
#include "listed_files.h"
#include "package_plan.h"
#include "platform/base64.h"
#include "platform/file_digest.h"
#include "seven_zip.h"
#include "signing_key.h"
#include "update/install/install_layout.h"
#include "update/sources/signed_list.h"

namespace {

namespace fs = std::filesystem;
using namespace varkoth::mkpackage;
using varkoth::FileMd5;

// Goes to stdout for --help and to stderr on a usage error, matching the exit codes 0 and 2 at the
// callers.
void Usage(std::FILE* out) {
    std::fputs(
        "usage: varkoth-mkpackage --game DIR --version V --out DIR [options]\n"
        "       varkoth-mkpackage keygen --out DIR\n"
        "  --game DIR        the game folder of this version (holds <code>.exe, <code>_Data/)\n"
        "  --version V       the version text the launcher asks for, e.g. 1.0.2\n"
        "  --out DIR         writes DIR/version/V/{<code>.7z,<code>_64.7z,<code>_s.7z,md5.txt}\n"
        "  --previous DIR    the base version's game folder: the patch package holds the\n"
        "                    files that are new or changed since then (a base version\n"
        "                    x.y.1, its own base, gets a patch package of no file)\n"
        "  --game64 DIR      the 64-bit game folder (default: --game)\n"
        "  --game-code CODE  the game's code (default ZVRM)\n"
        "  --check NAME      a file the launcher checks, relative to the game folder; up to\n"
        "                    four (default: the executable and the Unity files present)\n"
        "  --level N         7z compression level 0-9 (default 5)\n"
        "  --solid-block MIB the most unpacked data a solid block of a full package holds,\n"
        "                    in MiB (default 32): a repair fetches the blocks of the broken\n"
        "                    files; 0 leaves it to 7-Zip (one block, as a rule)\n"
        "  --signing-key F   sign: also writes sha256.txt and sha256.txt.sig, the SHA-256\n"
        "                    list of the packages signed with the key file F\n"
        "  --delta           with --previous: also writes <code>_d.vkd, the delta package\n"
        "                    that rebuilds the patch's files from the base version's\n"
        "  --delta-level N   its zstd level 1-22 (default 19)\n"
        "  --delta-frame B   bytes a delta frame makes, at most 64 MiB (default)\n"
        "keygen writes DIR/signing.key (the private seed, mode 0600; keep it secret) and\n"
        "DIR/signing.pub (the public key, for the launcher's VARKOTH_MANIFEST_KEY).\n",
        out);
}

// Small enough that a repair of one broken file fetches a few percent of a
// large package, large enough that the package grows by about 1 % over one
// solid block (docs/operator-guide.md, "Packaging a game version").
constexpr long long kDefaultSolidBlockMiB = 32;

// Returns exit status 1, so a caller can end with return Fail(...).
int Fail(const std::string& message) {
    std::fprintf(stderr, "varkoth-mkpackage: %s\n", message.c_str());
    return 1;
}

// The code becomes part of every package and list name, so only ASCII letters and digits pass, and
// an empty code is refused.
bool IsPlainCode(const std::string& code) {
    return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Checked names reach the manifest with backslashes; the --check values were turned to forward
// slashes for the folder lookups.
std::string Backslashed(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// PackFiles runs 7zz with the given switches. On success the size and count are printed, and an
// unreadable size does not count as failure.
bool Pack(const std::string& archive, const std::string& folder,
          const std::vector<std::string>& files, int level,
          const std::vector<std::string>& switches = {}) {
    SevenZipResult packed = PackFiles(archive, folder, files, level, "7zz", switches);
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

// False when opening, writing or closing failed, since each leaves the stream failed.
bool WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return !out.fail();
}

// argv arrives shifted past the program name, so getopt sees "keygen" as the program and parses
// only --out and --help. The exit code is 0 for help, 2 for a usage error, and 1 when the key
// cannot be made or written.
int Keygen(int argc, char** argv) {
    std::string out;
    enum { kOut = 1000, kHelp };
    static const option longOptions[] = {
        {"out", required_argument, nullptr, kOut},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    int opt = 0;
    while ((opt = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        if (opt == kOut) {
            out = optarg;
        } else {
            Usage(opt == kHelp ? stdout : stderr);
            return opt == kHelp ? 0 : 2;
        }
    }
    if (optind < argc || out.empty()) {
        Usage(stderr);
        return 2;
    }
    std::optional<KeyPair> keys = NewKeyPair();
    if (!keys) {
        return Fail("cannot make a key pair");
    }
    std::string error;
    if (!WriteKeyFiles(out, *keys, &error)) {
        return Fail(error);
    }
    std::printf("%s/%s: the signing key (keep it secret)\n%s/%s: the public key %s\n", out.c_str(),
                kSigningKeyFile, out.c_str(), kPublicKeyFile,
                varkoth::EncodeBase64(keys->publicKey).c_str());
    return 0;
}

// sha256.txt and sha256.txt.sig beside the packages, checked with the
// launcher's own reading before they are left there.
bool WriteSignedList(const fs::path& target, const std::string& version,
                     const std::vector<std::string>& packages, const std::string& seed) {
    // Keyed by file name alone, so the list names packages as they sit beside it, in name order.
    std::map<std::string, std::string> digests;
    for (const auto& package : packages) {
        digests[fs::path(package).filename().string()] =
            varkoth::FileDigest(package, varkoth::DigestKind::kSha256);
    }
    const std::string list = varkoth::ComposePackageList(version, digests);
    std::optional<std::string> signature = Sign(seed, list);
    // The public key is derived from the seed so the list can be judged here the way the launcher
    // judges it.
    std::optional<std::string> publicKey = PublicKeyOf(seed);
    if (!signature || !publicKey) {
        Fail("cannot sign the package list");
        return false;
    }
    const std::string signatureText = varkoth::EncodeBase64(*signature) + "\n";
    // Each package must be accepted by name and its judged digest must equal the one computed
    // above; neither file is written unless all pass.
    for (const auto& [name, digest] : digests) {
        auto verdict = varkoth::JudgeSignedList(list, signatureText, {*publicKey}, version, name);
        if (!verdict.ok() || verdict.sha256 != digest) {
            Fail("the signed list does not check: " + verdict.failure);
            return false;
        }
    }
    if (!WriteText(target / "sha256.txt", list) ||
        !WriteText(target / "sha256.txt.sig", signatureText)) {
        Fail("cannot write the signed list");
        return false;
    }
    std::printf("  sha256.txt   %zu packages, signed by %s\n", digests.size(),
                varkoth::EncodeBase64(*publicKey).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // keygen is recognised only as the first argument, and argv is shifted by one for its own
    // parsing.
    if (argc > 1 && std::string(argv[1]) == "keygen") {
        return Keygen(argc - 1, argv + 1);
    }
    // game64 stays empty until it falls back to --game after parsing; an empty signingKey means no
    // signed list.
    std::string game, version, out, previous, game64, code = "ZVRM", signingKey;
    std::vector<std::string> checks;
    int level = 5;
    bool delta = false;
    DeltaSettings deltaSettings;
    long long solidBlockMiB = kDefaultSolidBlockMiB;
    enum {
        kGame = 1000,
        kVersion,
        kOut,
        kPrevious,
        kGame64,
        kCode,
        kCheck,
        kLevel,
        kSolidBlock,
        kSigningKey,
        kDelta,
        kDeltaLevel,
        kDeltaFrame,
        kHelp
    };
    static const option longOptions[] = {
        {"game", required_argument, nullptr, kGame},
        {"version", required_argument, nullptr, kVersion},
        {"out", required_argument, nullptr, kOut},
        {"previous", required_argument, nullptr, kPrevious},
        {"game64", required_argument, nullptr, kGame64},
        {"game-code", required_argument, nullptr, kCode},
        {"check", required_argument, nullptr, kCheck},
        {"level", required_argument, nullptr, kLevel},
        {"solid-block", required_argument, nullptr, kSolidBlock},
        {"signing-key", required_argument, nullptr, kSigningKey},
        {"delta", no_argument, nullptr, kDelta},
        {"delta-level", required_argument, nullptr, kDeltaLevel},
        {"delta-frame", required_argument, nullptr, kDeltaFrame},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    int opt = 0;
    while ((opt = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        long long number = 0;
        switch (opt) {
            case kDelta:
                delta = true;
                break;
            case kDeltaLevel:
                // A bad numeric value ends the run with status 1, not the usage status 2.
                if (!varkoth::tools::ParseNumber(optarg, 1, 22, &number)) {
                    return Fail("--delta-level takes 1 to 22");
                }
                deltaSettings.level = static_cast<int>(number);
                break;
            case kDeltaFrame:
                // Same upper bound MakeDeltaPackage checks, so a frame size accepted here is not
                // refused later.
                if (!varkoth::tools::ParseNumber(optarg, 1, varkoth::kMaxDeltaFrameTarget,
                                                 &number)) {
                    return Fail("--delta-frame takes 1 to 67108864");
                }
                deltaSettings.frameBytes = static_cast<std::uint32_t>(number);
                break;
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
            case kSolidBlock:
                // Parsed straight into solidBlockMiB; 0 later means no -ms switch at all.
                if (!varkoth::tools::ParseNumber(optarg, 0, 1 << 20, &solidBlockMiB)) {
                    return Fail("--solid-block takes 0 to 1048576 (MiB)");
                }
                break;
            case kSigningKey:
                signingKey = optarg;
                break;
            case kHelp:
                Usage(stdout);
                return 0;
            default:
                Usage(stderr);
                return 2;
        }
    }
    // A leftover positional argument or a missing --game, --version or --out is a usage error.
    if (optind < argc || game.empty() || version.empty() || out.empty()) {
        Usage(stderr);
        return 2;
    }
    if (delta && previous.empty()) {
        return Fail("--delta needs --previous: a delta is made against the base version");
    }
    // The version becomes a folder name under out/version, hence the narrow character set.
    if (!IsPlainVersion(version)) {
        return Fail("the version must be one folder name of letters, digits, '.', '_', '-'");
    }
    if (!IsPlainCode(code)) {
        return Fail("the game code must be letters and digits");
    }
    if (game64.empty()) {
        game64 = game;
    }
    // An empty --previous is skipped; game64 already holds --game when it was not given.
    for (const auto* folder : {&game, &game64, &previous}) {
        if (!folder->empty() && !fs::is_directory(*folder)) {
            return Fail("no folder " + *folder);
        }
    }
    // Slashes are normalised first so the names join with folder paths; the count against
    // kMaxCheckedFiles is checked after.
    for (auto& check : checks) {
        std::replace(check.begin(), check.end(), '\\', '/');
    }
    if (checks.size() > kMaxCheckedFiles) {
        return Fail("at most four --check files: the launcher reads no more");
    }
    std::string seed;
    if (!signingKey.empty()) {
        std::string error;
        std::optional<std::string> read = ReadSigningKey(signingKey, &error);
        if (!read) {
            return Fail(error);
        }
        seed = *read;
    }

    std::vector<std::string> skipped;
    // Entries that are not regular files come back in skipped, are warned about, and stay out of
    // every package.
    std::vector<std::string> files = ListFiles(game, &skipped);
    for (const auto& entry : skipped) {
        std::fprintf(stderr, "varkoth-mkpackage: skipping %s (not a regular file)\n",
                     entry.c_str());
    }
    std::string exe = code + ".exe";
    // The executable must be a top-level entry of the listing, not merely somewhere below.
    if (std::find(files.begin(), files.end(), exe) == files.end()) {
        return Fail("no " + exe + " at the top of " + game +
                    ": the launcher tests for it after unpacking");
    }
    // The 64-bit folder's skipped entries are not reported.
    std::vector<std::string> files64 = game64 == game ? files : ListFiles(game64, nullptr);

    // create_directories also succeeds when the folder already exists, so a rerun reuses it.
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
    std::string deltaPackage =
        (target / (code + std::string(varkoth::kDeltaPackageSuffix))).string();
    // The default of 32 gives the switch -ms=32m. It goes only to the two full packages; the patch
    // uses 7-Zip's own blocking.
    std::vector<std::string> blocks;
    if (solidBlockMiB > 0) {
        blocks.push_back("-ms=" + std::to_string(solidBlockMiB) + "m");
    }
    if (!Pack(full, game, files, level, blocks) || !Pack(full64, game64, files64, level, blocks)) {
        return 1;
    }
    // digests and packages grow in step, so the manifest's digests and the signed list cover the
    // same files in the same order.
    std::vector<std::string> digests = {FileMd5(full), FileMd5(full64)};
    std::vector<std::string> packages = {full, full64};
    if (!previous.empty()) {
        // A --previous that yields no changed file fails the run rather than writing an empty
        // patch.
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
        packages.push_back(patch);
        if (delta) {
            // The delta package is made from the same changed files as the patch.
            if (!PackDelta(deltaPackage, game, previous, changed, deltaSettings)) {
                return 1;
            }
            digests.push_back(FileMd5(deltaPackage));
            packages.push_back(deltaPackage);
        }
    } else if (varkoth::BaseVersion(version) == version) {
        // A base version is its own base: over a whole base folder nothing
        // changes, and the launcher asks for this patch whenever it finds
        // that folder whole. A 7z package of no entries, as 7-Zip writes it.
        static constexpr unsigned char kEmpty7z[32] = {0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c,
                                                       0x00, 0x04, 0x8d, 0x9b, 0xd5, 0x0f};
        // The 32 bytes are written as they stand, then recorded in the manifest and signed list
        // like any patch.
        if (!WriteText(patch, std::string(reinterpret_cast<const char*>(kEmpty7z), 32))) {
            return Fail("cannot write " + patch);
        }
        std::printf("  %-12s %10d bytes, no file (a base version's patch)\n",
                    fs::path(patch).filename().c_str(), 32);
        digests.push_back(FileMd5(patch));
        packages.push_back(patch);
    } else {
        fs::remove(patch, ec);  // a stale patch would not match the manifest
    }

    if (!delta) {
        // Only a run with --delta leaves a delta package beside the others.
        fs::remove(deltaPackage, ec);  // a stale delta would not match the manifest
    }

    // A file list a package: the 64-bit one only when its folder differs.
    std::string error;
    // The lists are built from the same file sets the full packages were made from; one error
    // string serves both calls.
    const auto listed = ListedFiles(game, files, &error);
    // With one folder the 32-bit entries are reused rather than hashed twice.
    const auto listed64 = listed && game64 != game ? ListedFiles(game64, files64, &error) : listed;
    if (!listed || !listed64) {
        return Fail(error);
    }
    std::vector<std::string> lists = {(target / varkoth::FileListName(code, "")).string()};
    const std::string list64 = (target / varkoth::FileListName(code, "_64")).string();
    // A 64-bit list is written only when its entries differ, so identical folders share one list.
    if (*listed64 != *listed) {
        lists.push_back(list64);
    } else {
        fs::remove(list64, ec);  // a stale list would name other files
    }
    // Index 0 is always the 32-bit list; index 1 exists only when the 64-bit entries differ.
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& entries = i == 0 ? *listed : *listed64;
        if (!WriteFileList(lists[i], version, entries, &error)) {
            return Fail(error);
        }
        std::printf("  %-12s %10zu files\n", fs::path(lists[i]).filename().c_str(), entries.size());
        // Each list joins the manifest digests and the signed packages like a package.
        digests.push_back(FileMd5(lists[i]));
        packages.push_back(lists[i]);
    }

    // Without --check, only the default names present in the game folder are checked.
    if (checks.empty()) {
        for (const auto& name : DefaultCheckedFiles(code)) {
            if (fs::is_regular_file(fs::path(game) / name)) {
                checks.push_back(name);
            }
        }
    }
    std::vector<CheckedFile> checked;
    for (const auto& name : checks) {
        // MD5 from both folders. An empty digest means the file could not be read in either, which
        // ends the run.
        CheckedFile file{Backslashed(name), FileMd5((fs::path(game) / name).string()),
                         FileMd5((fs::path(game64) / name).string())};
        if (file.md5For32.empty() || file.md5For64.empty()) {
            return Fail("cannot read " + name + " in the game folder");
        }
        checked.push_back(file);
    }
    std::string manifest = ComposeManifest(version, checked, digests);
    // The launcher ignores a manifest this long, so the run fails instead of writing one it would
    // not read.
    if (manifest.size() >= kManifestLimit) {
        return Fail("the manifest would be " + std::to_string(manifest.size()) +
                    " bytes; the launcher ignores manifests of 2000 bytes or more");
    }
    if (!WriteText(target / "md5.txt", manifest)) {
        return Fail("cannot write the manifest");
    }
    std::printf("  md5.txt      %zu bytes, %zu checked files\n", manifest.size(), checked.size());
    // Without a key, the signed list of an earlier run is removed so no old signature is left to
    // mismatch.
    if (seed.empty()) {
        // A list left from an earlier, signed run would name other packages.
        fs::remove(target / "sha256.txt", ec);
        fs::remove(target / "sha256.txt.sig", ec);
        return 0;
    }
    // The signed list covers every package and list recorded above, patch and delta included.
    return WriteSignedList(target, version, packages, seed) ? 0 : 1;
}
