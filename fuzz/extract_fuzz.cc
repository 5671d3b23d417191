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

#include <filesystem>

#include "archive/extract_result.h"
#include "archive/output_folder.h"
#include "archive/package_reader.h"
#include "archive/package_unpacker.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_folder.h"

extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const varkoth::fuzz::ScratchFolder& scene = varkoth::fuzz::TheScratchFolder();
    varkoth::fuzz::EmptyOutput(scene);

    varkoth::OwnedFd package(::memfd_create("package.7z", MFD_CLOEXEC));
    FUZZ_EXPECT(package.ok() && ::write(package.get(), data, size) == static_cast<ssize_t>(size));
    varkoth::PackageReader reader(package.get());
    varkoth::DeclaredContent declared;
    const varkoth::UnpackOutcome measured = varkoth::MeasureHeader(reader, declared);
    FUZZ_EXPECT(varkoth::IsExtractResult(measured.code) && measured.code != 1);
    FUZZ_EXPECT(measured.code == 0 || (declared.unpackedBytes == 0 && declared.entries == 0));

    varkoth::OutputFolder output(varkoth::OpenOrMakeFolder(scene.out));
    output.HoldFiles();
    varkoth::UnpackBudget budget;
    budget.outputBytes = 64 << 20;
    budget.readers = 2;
    const varkoth::UnpackOutcome unpacked = varkoth::UnpackInto(reader, output, budget, {});
    FUZZ_EXPECT(varkoth::IsExtractResult(unpacked.code) && unpacked.code != 1);
    const bool place = unpacked.code == 0 && size > 0 && (data[size - 1] & 1) != 0;
    if (place) {
        output.PlaceHeld();
    } else {
        output.DropHeld();
        FUZZ_EXPECT(fs::is_empty(scene.out));
    }

    varkoth::fuzz::ExpectNothingBeside(scene);
    return 0;
}
