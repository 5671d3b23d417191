// Delta package benchmark: for each pair of versions, today's patch package
// (the changed files by 7zz at level 5, as the tool packs it) against the
// delta package (tools/mkpackage/delta_package.h), side by side: sizes, the
// ratio delta / patch, and the medians of the time to make each and to
// apply it (ExtractPackage against ApplyDeltaPackage, both in the confined
// unpacker). Rounds interleave the two.
//
// The pairs:
//   bundle    a 200 MiB asset bundle of 1 MiB blocks (compressed data and
//             half-compressible data); next version: 2 blocks inserted, 2
//             removed, 3 edited in place, 2 recompressed (their second half
//             new), 1 replaced
//   table     a 30 MiB CSV table; next: 800 fields edited, 100 rows in, 100 out
//   program   one program at two versions (--old-bin/--new-bin: the launcher,
//             varkoth-launcher, from two builds)
//   programs  every program and library found in both --old-bin and --new-bin
//             (no tests, benches or test tools)
// The programs are stripped, as the Debian package ships them (--unstripped:
// with their debug information).
//
// delta_bench [--work DIR] [--rounds N] [--level N] [--old-bin DIR --new-bin DIR]
//             [--only NAME] [--unstripped]
// (bench/delta/run.sh builds an older commit for the program pairs.)
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../common/timing.h"
#include "archive/apply_delta_package.h"
#include "archive/extract_package.h"
#include "bundle_pair.h"
#include "delta_package.h"
#include "package_plan.h"
#include "seven_zip.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace varkoth;
using namespace varkoth::bench;

// Writes a header plus rows of an id and eight "number.number" fields as base's items.csv, then
// changes those rows and writes them as next's; the fixed seed gives the same bytes on every run.
void MakeTable(const std::string& base, const std::string& next) {
    Lcg lcg{7};
    std::vector<std::string> rows;
    std::size_t bytes = 0;
    // Stops once the rows, each counted with its newline, reach 30 << 20 = 31457280 bytes; the
    // header line is not counted.
    for (int id = 0; bytes < (30u << 20); ++id) {
        std::string row = std::to_string(id);
        for (int field = 0; field < 8; ++field)
            row +=
                "," + std::to_string(lcg.Next() % 100000) + "." + std::to_string(lcg.Next() % 100);
        bytes += row.size() + 1;
        rows.push_back(std::move(row));
    }
    auto joined = [](const std::vector<std::string>& lines) {
        std::string text = "id,a,b,c,d,e,f,g,h\n";
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    };
    WriteBytes(base + "/ZVRM_Data/items.csv", joined(rows));
    // Each edit picks a row, finds the first comma at or after a random offset and puts a "9" in
    // front of the following field; when the offset falls in the last field there is no comma and
    // that edit does nothing, so up to 800 fields change and one row may be hit more than once.
    for (int edit = 0; edit < 800; ++edit) {
        std::string& row = rows[lcg.Next() % rows.size()];
        const std::size_t comma = row.find(',', lcg.Next() % row.size());
        if (comma != std::string::npos)
            row.insert(comma + 1, "9");
    }
    // An erase then an insert in each step keeps the row count unchanged; the modulo gives
    // positions 0 to size-1, so a new row is never placed after the last one.
    for (int i = 0; i < 100; ++i) {
        rows.erase(rows.begin() + static_cast<long>(lcg.Next() % rows.size()));
        rows.insert(rows.begin() + static_cast<long>(lcg.Next() % rows.size()),
                    "new," + std::to_string(lcg.Next()) + ",1,2,3,4,5,6,7");
    }
    WriteBytes(next + "/ZVRM_Data/items.csv", joined(rows));
}

// Strips path, as the Debian package strips the programs it ships.
bool Strip(const std::string& path) {
    return varkoth::bench::Run({"strip", path}) >= 0;
}

// Copies each named file from oldBin into base/bin and from newBin into next/bin, overwriting, and
// optionally strips both copies; it stops at the first failure with a message on stderr and
// returns false. With no names it returns true and creates no folders.
bool CopyPrograms(const std::string& oldBin, const std::string& newBin,
                  const std::vector<std::string>& names, const std::string& base,
                  const std::string& next, bool strip) {
    for (const auto& name : names) {
        std::error_code ec;
        fs::create_directories(base + "/bin");
        fs::create_directories(next + "/bin");
        fs::copy_file(oldBin + "/" + name, base + "/bin/" + name,
                      fs::copy_options::overwrite_existing, ec);
        // The new copy is only tried when the old one succeeded, so one check of ec covers both
        // copies.
        if (!ec)
            fs::copy_file(newBin + "/" + name, next + "/bin/" + name,
                          fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "delta_bench: %s: %s\n", name.c_str(), ec.message().c_str());
            return false;
        }
        // && stops at the first failed strip, so next's copy is not stripped when base's fails.
        if (strip && !(Strip(base + "/bin/" + name) && Strip(next + "/bin/" + name))) {
            std::fprintf(stderr, "delta_bench: strip %s failed\n", name.c_str());
            return false;
        }
    }
    return true;
}

// Parts of the names of the build's test programs and tools.
const std::vector<const char*> kTestTools = {"test", "bench", "fuzz", "crash", "fault", "blockrec"};

// Programs (executable regular files, no tests or benches) in both folders.
std::vector<std::string> ProgramsInBoth(const std::string& oldBin, const std::string& newBin) {
    // Lists newBin; a name is kept when it is a regular file there with any execute bit set and a
    // regular file of the same name exists in oldBin, whose mode is not checked. A name containing
    // any part in kTestTools, such as "delta_bench" containing "bench", is skipped. If newBin
    // cannot be listed the result is empty.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(newBin, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &st) != 0 ||
            (st.st_mode & 0111) == 0 || !fs::is_regular_file(oldBin + "/" + name))
            continue;
        if (std::any_of(kTestTools.begin(), kTestTools.end(),
                        [&name](const char* part) { return name.find(part) != std::string::npos; }))
            continue;
        names.push_back(name);
    }
    // Sorting gives the programs pair the same file order on every run.
    std::sort(names.begin(), names.end());
    return names;
}

// work runs even when *ok is already false, so every round is still timed; once *ok becomes false
// it stays false.
double Seconds(const std::function<bool()>& work, bool* ok) {
    const auto start = Clock::now();
    *ok = work() && *ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An even count averages the two middle values: {3, 1, 4, 2} sorts to 1 2 3 4 and gives (2 + 3) /
// 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Sum of the listed files' sizes below folder; the throwing overload of file_size is used, so a
// listed file that is missing raises filesystem_error.
std::uint64_t FolderBytes(const std::string& folder, const std::vector<std::string>& files) {
    std::uint64_t total = 0;
    for (const auto& file : files)
        total += fs::file_size(folder + "/" + file);
    return total;
}

// Sizes are in bytes and times are median seconds; ok turns false when any timed make or apply
// reported failure.
struct Row {
    std::string name;
    std::uint64_t fileBytes = 0;
    std::uint64_t patchBytes = 0;
    std::uint64_t deltaBytes = 0;
    double patchMake = 0, deltaMake = 0, patchApply = 0, deltaApply = 0;
    bool ok = true;
};

// Works out the list of changed files once, then makes both packages in each round, writing to the
// same paths, and applies both in at least three rounds. With rounds = 1 that gives one make
// sample per package and three apply samples, whose median is the middle one.
Row Measure(const std::string& name, const std::string& work, int rounds,
            const mkpackage::DeltaSettings& settings) {
    Row row;
    row.name = name;
    const std::string base = work + "/base";
    const std::string next = work + "/next";
    const auto files = mkpackage::ChangedFiles(next, base, mkpackage::ListFiles(next, nullptr));
    row.fileBytes = FolderBytes(next, files);
    const std::string patch = work + "/ZVRM_s.7z";
    const std::string delta = work + "/ZVRM_d.vkd";
    std::vector<double> patchMake, deltaMake, patchApply, deltaApply;
    for (int round = 0; round < rounds; ++round) {
        patchMake.push_back(
            Seconds([&] { return mkpackage::PackFiles(patch, next, files, 5).ok; }, &row.ok));
        deltaMake.push_back(Seconds(
            [&] { return mkpackage::MakeDeltaPackage(delta, next, base, files, settings).ok; },
            &row.ok));
    }
    for (int round = 0; round < std::max(rounds, 3); ++round) {
        // out is cleared before each apply, so every extraction starts from an empty folder and
        // never sees the other package's output; the delta is applied against base.
        fs::remove_all(work + "/out");
        patchApply.push_back(Seconds(
            [&] { return ExtractPackage(work + "/out", patch, nullptr) == kExtractOk; }, &row.ok));
        fs::remove_all(work + "/out");
        deltaApply.push_back(Seconds(
            [&] {
                return ApplyDeltaPackage(work + "/out", base, delta, ExtractOptions{}) ==
                       kExtractOk;
            },
            &row.ok));
    }
    fs::remove_all(work + "/out");
    // Sizes are read after all rounds, so they come from the packages made in the last round.
    row.patchBytes = fs::file_size(patch);
    row.deltaBytes = fs::file_size(delta);
    row.patchMake = Median(patchMake);
    row.deltaMake = Median(deltaMake);
    row.patchApply = Median(patchApply);
    row.deltaApply = Median(deltaApply);
    return row;
}

// Anything from 1 MiB upward is shown in MiB: 1572864 bytes gives "1.50 MiB", while 512000 bytes
// gives "500.0 KiB".
std::string Size(std::uint64_t bytes) {
    char text[32];
    if (bytes >= (1u << 20))
        std::snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / (1 << 20));
    else
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    return text;
}

}  // namespace

// Parses long options, builds the list of version pairs, then for each selected pair makes its two
// folders, measures, prints one row and deletes the folder.
int main(int argc, char** argv) {
    std::string work = "/tmp/varkoth-bench-delta";
    std::string oldBin, newBin, only;
    int rounds = 1;
    bool strip = true;
    mkpackage::DeltaSettings settings;
    static const option options[] = {
        {"work", required_argument, nullptr, 'w'},    {"rounds", required_argument, nullptr, 'r'},
        {"level", required_argument, nullptr, 'l'},   {"old-bin", required_argument, nullptr, 'o'},
        {"new-bin", required_argument, nullptr, 'n'}, {"only", required_argument, nullptr, 'x'},
        {"unstripped", no_argument, nullptr, 'u'},    {nullptr, 0, nullptr, 0},
    };
    for (int opt = 0; (opt = ::getopt_long(argc, argv, "", options, nullptr)) != -1;) {
        switch (opt) {
            case 'w':
                work = optarg;
                break;
            case 'r':
                // Rounds are at least 1; a value that is not a number reads as 0 through atoi and
                // becomes 1.
                rounds = std::max(1, std::atoi(optarg));
                break;
            case 'l':
                // The level is passed to DeltaSettings unchecked.
                settings.level = std::atoi(optarg);
                break;
            case 'o':
                oldBin = optarg;
                break;
            case 'n':
                newBin = optarg;
                break;
            case 'x':
                only = optarg;
                break;
            case 'u':
                strip = false;
                break;
            // The short option string is empty, so only the long options are accepted; an unknown
            // option or a missing argument prints usage and exits with 2.
            default:
                std::fprintf(stderr,
                             "usage: delta_bench [--work DIR] [--rounds N] [--level N] "
                             "[--old-bin DIR --new-bin DIR] [--only NAME] [--unstripped]\n");
                return 2;
        }
    }
    struct Pair {
        std::string name;
        std::function<bool(const std::string&, const std::string&)> make;
    };
    std::vector<Pair> pairs = {
        {"bundle",
         [](auto& b, auto& n) {
             MakeBundle(b, n);
             return true;
         }},
        {"table",
         [](auto& b, auto& n) {
             MakeTable(b, n);
             return true;
         }},
    };
    // The program pairs need both folders; when only one is given they are left out with the same
    // message.
    if (!oldBin.empty() && !newBin.empty()) {
        pairs.push_back({"program", [&](auto& b, auto& n) {
                             return CopyPrograms(oldBin, newBin, {"varkoth-launcher"}, b, n, strip);
                         }});
        pairs.push_back({"programs", [&](auto& b, auto& n) {
                             return CopyPrograms(oldBin, newBin, ProgramsInBoth(oldBin, newBin), b,
                                                 n, strip);
                         }});
    } else {
        std::printf("(no --old-bin/--new-bin: the program pairs are left out)\n");
    }
    // frameBytes >> 20 prints the frame size in whole MiB.
    std::printf("zstd level %d, frames of %u MiB, %d round(s); times are medians in seconds\n\n",
                settings.level, settings.frameBytes >> 20, rounds);
    std::printf("%-9s %11s %11s %11s %8s | %7s %7s | %7s %7s\n", "pair", "files", "7z patch",
                "delta", "ratio", "make 7z", "delta", "apply 7z", "delta");
    bool ok = true;
    for (const Pair& pair : pairs) {
        // A --only name that matches no pair runs nothing, and the program exits 0.
        if (!only.empty() && pair.name != only)
            continue;
        const std::string folder = work + "/" + pair.name;
        // Clearing the folder first keeps files from an earlier run out of the list of changed
        // files; clearing it afterwards frees the space before the next pair.
        fs::remove_all(folder);
        // A failed make exits at once and leaves the folder behind; the bundle and table pairs
        // always report success.
        if (!pair.make(folder + "/base", folder + "/next"))
            return 1;
        const Row row = Measure(pair.name, folder, rounds, settings);
        ok = ok && row.ok;
        // The ratio is patch / delta, printed as "1/x": a 40 MiB patch against a 2 MiB delta
        // prints 1/20.0.
        std::printf("%-9s %11s %11s %11s 1/%-6.1f | %7.1f %7.1f | %7.2f %7.2f%s\n",
                    row.name.c_str(), Size(row.fileBytes).c_str(), Size(row.patchBytes).c_str(),
                    Size(row.deltaBytes).c_str(),
                    static_cast<double>(row.patchBytes) / static_cast<double>(row.deltaBytes),
                    row.patchMake, row.deltaMake, row.patchApply, row.deltaApply,
                    row.ok ? "" : "  (FAILED)");
        std::fflush(stdout);
        fs::remove_all(folder);
    }
    // Every pair still runs and prints its row; the exit code is 1 when any row failed.
    return ok ? 0 : 1;
}
