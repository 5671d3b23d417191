// Installation check benchmark: an installation of many files (pseudo-random
// bytes, sizes spread around their mean) with its file list. Each round, in
// alternating order, VerifyFiles hashes every listed file and `sha256sum`
// (over the same files, one process, names from a list file) does the same;
// the size check (CheckSizes, a stat a file) runs between them. Prints
// medians: the size check's time, and the verify's time against
// sha256sum's (the goal is at least 0.9x sha256sum's speed). The page cache
// holds the files after the first round, as it does on a player's machine
// right after the game ran; both tools read the same cached bytes.
//
// repair_bench [files, default 10000] [MiB in all, default 2048] [work folder] [rounds, default 5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/timing.h"
#include "net/test_bytes.h"
#include "platform/digest.h"
#include "support/temp_dir.h"
#include "update/install/file_list.h"
#include "update/install/installation_check.h"

namespace {

namespace fs = std::filesystem;
using varkoth::bench::Clock;
using varkoth::bench::Median;
using varkoth::bench::Run;
using varkoth::bench::Seconds;

}  // namespace

int main(int argc, char** argv) {
    using namespace varkoth;
    const long files = argc > 1 ? std::atol(argv[1]) : 10000;
    const long mib = argc > 2 ? std::atol(argv[2]) : 2048;
    const fs::path work = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "repair-bench";
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    if (files <= 0 || mib <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: repair_bench [files] [MiB] [work folder] [rounds]\n");
        return 2;
    }
    const fs::path game = work / "GAME";
    fs::remove_all(work);
    fs::create_directories(game);

    // Sizes from a quarter to seven quarters of the mean, in 100 folders.
    const std::uint64_t mean = (static_cast<std::uint64_t>(mib) << 20) / files;
    const std::string pool = test::PseudoRandomBytes(2 * mean + 4096);
    std::vector<ListedFile> listed;
    std::string names;
    for (long i = 0; i < files; ++i) {
        const std::uint64_t size =
            mean / 4 + (static_cast<std::uint64_t>(i) * 7919 % files) * (3 * mean / 2) / files;
        char name[64];
        std::snprintf(name, sizeof name, "d%02ld/f%06ld.bin", i % 100, i);
        const std::string content = pool.substr(i % 4096, size);
        test::WriteFile((game / name).string(), content);
        Digest digest(DigestKind::kSha256);
        digest.Update(content);
        listed.push_back({name, size, *Sha256FromHex(digest.HexDigest())});
        names += name;
        names += '\n';
    }
    std::sort(listed.begin(), listed.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    const std::optional<FileList> list = ParseFileList(ComposeFileList("1.0.0", listed));
    if (!list) {
        std::fprintf(stderr, "repair_bench: the list does not parse\n");
        return 1;
    }
    test::WriteFile((work / "names.txt").string(), names);
    const std::string folder = game.string() + "/";

    std::vector<double> sizeCheck, verify, sha256sum;
    for (int round = 0; round < rounds; ++round) {
        const auto ours = [&] {
            const auto start = Clock::now();
            const auto broken = VerifyFiles(folder, *list, {});
            verify.push_back(Seconds(start));
            if (!broken || !broken->empty())
                std::fprintf(stderr, "repair_bench: the verify found broken files\n");
        };
        const auto theirs = [&] {
            // cd into GAME through sh: sha256sum reads the names relative to it.
            const double t = Run({"sh", "-c", "cd \"$1\" && xargs -a \"$2\" -d '\\n' sha256sum",
                                  "sh", game.string(), (work / "names.txt").string()});
            if (t < 0)
                std::fprintf(stderr, "repair_bench: sha256sum failed\n");
            sha256sum.push_back(t);
        };
        if (round % 2 == 0) {
            ours();
            theirs();
        } else {
            theirs();
            ours();
        }
        const auto start = Clock::now();
        const auto broken = CheckSizes(folder, *list);
        sizeCheck.push_back(Seconds(start));
        if (!broken.empty())
            std::fprintf(stderr, "repair_bench: the size check found broken files\n");
    }
    const double v = Median(verify), s = Median(sha256sum);
    std::printf("files %ld, %ld MiB, %d rounds (medians)\n", files, mib, rounds);
    std::printf("size check:  %.1f ms (goal <= 50 ms)\n", Median(sizeCheck) * 1e3);
    std::printf("verify:      %.3f s, sha256sum %.3f s: %.2fx sha256sum's speed (goal >= 0.9x)\n",
                v, s, v > 0 ? s / v : 0);
    fs::remove_all(work);
    return 0;
}
