// The delta applier on any bytes as a delta package (held in memory, read
// through a memfd), against a small base folder whose files the seeds were
// made from (fuzz/make_delta_seeds.sh lays out the same bytes), into
// a fresh output folder holding its files, with a sentinel beside them.
// Promises: the code is an extraction code, never a crash or a hang; a list
// that parses composes back to the same files; a success made every listed
// file with its listed size (the applier checked each SHA-256); dropped
// files leave the output folder empty, and the base files and the sentinel
// stay as they were. The budget keeps an input from filling the disk, and
// the allocator refuses single blocks over 64 MiB as the unpacker's address
// space would.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/delta_applier.h"
#include "archive/delta_format.h"
#include "archive/extract_result.h"
#include "archive/output_folder.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_folder.h"

extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace {

namespace fs = std::filesystem;

// The base version the seeds were made against: a binary file and a table,
// made by the same rule as fuzz/make_delta_seeds.sh writes them.
std::string BaseBinary() {
    std::string bytes(96 * 1024, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245U + 12345U;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string BaseTable() {
    std::string text;
    for (int row = 0; row < 2000; ++row)
        text += std::to_string(row) + ",item" + std::to_string(row * 7 % 113) + "," +
                std::to_string(row * row % 9973) + "\n";
    return text;
}

// The scratch folder with the base folder beside the output.
struct Scene {
    const varkoth::fuzz::ScratchFolder& folder;
    std::string base;
    std::string binary;
    std::string table;
};

const Scene& TheScene() {
    static const Scene* scene = [] {
        const varkoth::fuzz::ScratchFolder& folder = varkoth::fuzz::TheScratchFolder();
        auto* made = new Scene{folder, folder.root + "/base", BaseBinary(), BaseTable()};
        fs::create_directories(made->base + "/Data");
        std::ofstream(made->base + "/Data/level.assets", std::ios::binary) << made->binary;
        std::ofstream(made->base + "/table.csv", std::ios::binary) << made->table;
        return made;
    }();
    return *scene;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scene& scene = TheScene();
    const std::string& out = scene.folder.out;
    varkoth::fuzz::EmptyOutput(scene.folder);

    const std::string_view bytes = varkoth::fuzz::AsText(data, size);
    const varkoth::DeltaPrologue prologue = varkoth::ReadDeltaPrologue(bytes);
    std::optional<std::vector<varkoth::DeltaFile>> files;
    if (prologue.listBytes && size >= varkoth::kDeltaPrologueBytes + *prologue.listBytes) {
        files = varkoth::ParseDeltaList(
            bytes.substr(varkoth::kDeltaPrologueBytes, *prologue.listBytes));
        if (files)
            FUZZ_EXPECT(varkoth::ParseDeltaList(varkoth::ComposeDeltaList(*files)) == files);
    }

    varkoth::OwnedFd package(::memfd_create("package.vkd", MFD_CLOEXEC));
    FUZZ_EXPECT(package.ok() && ::write(package.get(), data, size) == static_cast<ssize_t>(size));
    varkoth::OwnedFd base(::open(scene.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    varkoth::OutputFolder output(varkoth::OpenOrMakeFolder(out));
    output.HoldFiles();
    varkoth::DeltaBudget budget;
    budget.outputBytes = 8 << 20;
    const varkoth::UnpackOutcome applied =
        varkoth::ApplyDelta(package.get(), base.get(), output, budget, {});
    FUZZ_EXPECT(varkoth::IsExtractResult(applied.code));
    FUZZ_EXPECT((applied.code == 0) == applied.failure.empty());
    if (applied.code == 0) {
        FUZZ_EXPECT(files.has_value());
        output.PlaceHeld();
        for (const varkoth::DeltaFile& file : *files)
            FUZZ_EXPECT(fs::file_size(out + "/" + file.name) == file.targetSize);
    } else {
        output.DropHeld();
        FUZZ_EXPECT(fs::is_empty(out));
    }

    using varkoth::fuzz::ReadAll;
    FUZZ_EXPECT(ReadAll(scene.base + "/Data/level.assets") == scene.binary);
    FUZZ_EXPECT(ReadAll(scene.base + "/table.csv") == scene.table);
    varkoth::fuzz::ExpectNothingBeside(scene.folder, {"base"});
    return 0;
}
