#include "archive/package_reader.h"
#include "unpacker/modes.h"

namespace varkoth::unpacker {

// Lists the package's entries and folders to the report, reports the listing's failure text and
// returns its code.
int Map(ReportWriter& report) {
    PackageReader package(kUnpackerPackageFd);
    const UnpackOutcome listed = ListEntries(package, report);
    report.Text(listed.failure);
    return listed.code;
}

}  // namespace varkoth::unpacker
