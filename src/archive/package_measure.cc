#include "archive/package_measure.h"

#include "archive/unpacked_size.h"

namespace varkoth {

// (Interim: read in this process until the unpacker measures.)
PackageMeasure MeasurePackage(const std::string& archivePath, const ExtractOptions&) {
    PackageMeasure measure;
    const std::optional<std::uint64_t> size = DeclaredUnpackedSize(archivePath);
    if (!size)
        measure.code = kExtractOtherError;
    else
        measure.unpackedBytes = *size;
    return measure;
}

}  // namespace varkoth
