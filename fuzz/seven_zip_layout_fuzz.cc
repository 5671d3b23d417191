// The 7z layout reader, which the download reads in the launcher's own
// process (where a package keeps its end header and tail) and the unpacker
// for its folders, on any bytes as a whole package: every range it gives lies
// within the package, the tail ends with the end header, and the folders come
// in the order of their entries.
#include <cstdint>
#include <string_view>

#include "archive/seven_zip_layout.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varkoth;
    const std::string_view package = fuzz::AsText(data, size);
    const auto header = EndHeaderRange(package.substr(0, kSevenZipStartHeaderSize), size);
    if (!header)
        return 0;
    FUZZ_EXPECT(header->begin >= kSevenZipStartHeaderSize && header->begin < header->end &&
                header->end <= size);
    const auto tail = TailRange(package.substr(header->begin, header->size()), *header, size);
    if (!tail)
        return 0;
    FUZZ_EXPECT(tail->begin >= kSevenZipStartHeaderSize && tail->begin <= header->begin &&
                tail->end == header->end);
    const auto folders =
        SevenZipFolders(package.substr(tail->begin, tail->size()), tail->begin, *header);
    if (!folders)
        return 0;
    FUZZ_EXPECT(folders->size() <= tail->size());
    for (std::size_t f = 1; f < folders->size(); ++f)
        FUZZ_EXPECT((*folders)[f - 1].firstEntry < (*folders)[f].firstEntry);
    return 0;
}
