// The unpacker's work on any bytes as a package (held in memory, read
// through a memfd): its header measured, then the package unpacked below a
// fresh output folder, with a sentinel file beside it that no input may
// change, and nothing else may appear beside it. The files are held and two
// readers allowed, as on the launcher's road, so the layout reader (each
// folder's entries and CRC) and the runs of several readers are reached;
// an input's last bit says whether the held files are then placed or
// dropped, and dropped ones leave the output folder empty. Runs in this
// process, as the unpacker does in its own; the folders live in /dev/shm
// where it exists, since every input makes and removes a few; the budget
// keeps an input from filling the disk, and the allocator refuses single
// blocks over 64 MiB (the unpacker's address space limit plays that part),
// so a declared size cannot take all memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "archive/extract_result.h"
#include "archive/output_folder.h"
#include "archive/package_reader.h"
#include "archive/package_unpacker.h"
#include "fuzz/fuzz_check.h"

extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace {

namespace fs = std::filesystem;

constexpr char kSentinelText[] = "the launcher's own file";

struct Scene {
    std::string root;
    std::string out;
    std::string sentinel;
};

// Made once per process, removed at its exit (and never destroyed before).
const Scene& TheScene() {
    static const Scene* scene = [] {
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path();
        std::string pattern = base / "varkoth-fuzz-XXXXXX";
        const std::string root = ::mkdtemp(pattern.data());
        auto* made = new Scene{root, root + "/out", root + "/sentinel.txt"};
        std::ofstream(made->sentinel) << kSentinelText;
        std::atexit([] { fs::remove_all(TheScene().root); });
        return made;
    }();
    return *scene;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scene& scene = TheScene();
    fs::remove_all(scene.out);
    fs::create_directory(scene.out);

    varkoth::OwnedFd package(::memfd_create("package.7z", MFD_CLOEXEC));
    FUZZ_EXPECT(package.ok() && ::write(package.get(), data, size) == static_cast<ssize_t>(size));
    varkoth::PackageReader reader(package.get());
    varkoth::DeclaredContent declared;
    const varkoth::Unpacked measured = varkoth::MeasureHeader(reader, declared);
    FUZZ_EXPECT(varkoth::IsExtractResult(measured.code) && measured.code != 1);
    FUZZ_EXPECT(measured.code == 0 || (declared.unpackedBytes == 0 && declared.entries == 0));

    varkoth::OutputFolder output(varkoth::OpenOrMakeFolder(scene.out));
    output.HoldFiles();
    varkoth::UnpackBudget budget;
    budget.outputBytes = 64 << 20;
    budget.readers = 2;
    const varkoth::Unpacked unpacked = varkoth::UnpackPackage(reader, output, budget, {});
    FUZZ_EXPECT(varkoth::IsExtractResult(unpacked.code) && unpacked.code != 1);
    const bool place = unpacked.code == 0 && size > 0 && (data[size - 1] & 1) != 0;
    if (place) {
        output.PlaceHeld();
    } else {
        output.DropHeld();
        FUZZ_EXPECT(fs::is_empty(scene.out));
    }

    std::ifstream sentinel(scene.sentinel, std::ios::binary);
    FUZZ_EXPECT(std::string(std::istreambuf_iterator<char>(sentinel), {}) == kSentinelText);
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(scene.root))
        beside.insert(entry.path().filename().string());
    FUZZ_EXPECT((beside == std::set<std::string>{"out", "sentinel.txt"}));
    return 0;
}
