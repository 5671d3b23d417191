/*
 * Opens the package and runs the confined unpacker with a DeclaredContent to fill; its totals are
 * copied out only when the run ends with kExtractOk, so any failure leaves them zero.
 */
#include "archive/package_measure.h"

#include "archive/unpacker_process.h"

namespace varkoth {

PackageMeasure MeasurePackage(const std::string& archivePath, const ExtractOptions& options) {
    PackageMeasure measure;
    const OwnedFd input = OpenPackage(archivePath, options.diagnostics);
    if (!input.ok()) {
        measure.code = kExtractCannotOpenInput;
        return measure;
    }
    DeclaredContent declared;
    UnpackerJob job = ReadingJob(options, input.get());
    job.measure = &declared;
    measure.code = RunUnpacker(job);
    if (measure.code == kExtractOk) {
        measure.unpackedBytes = declared.unpackedBytes;
        measure.entries = declared.entries;
    }
    return measure;
}

}  // namespace varkoth
