#include "archive/extract_result.h"
#include "archive/package_reader.h"
#include "unpacker/modes.h"

namespace varkoth::unpacker {

// Reads only the package header. It reports the declared unpacked size and entry count on success
// and the failure text in every case.
int Measure(ReportWriter& report) {
    PackageReader package(kUnpackerPackageFd);
    DeclaredContent declared;
    const UnpackOutcome measured = MeasureHeader(package, declared);
    if (measured.code == kExtractOk)
        report.Measure(declared.unpackedBytes, declared.entries);
    report.Text(measured.failure);
    return measured.code;
}

}  // namespace varkoth::unpacker
