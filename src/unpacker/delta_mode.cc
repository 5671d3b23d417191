/*
 * Applies a delta package against the base folder into the output folder with every file held,
 * optionally reporting each entry name. Judge then decides whether the held files go in place.
 */
#include <string>
#include <string_view>
#include <vector>

#include "archive/delta_applier.h"
#include "unpacker/modes.h"

namespace varkoth::unpacker {

int Delta(const UnpackerCommand& command, const UnpackBudget& budget, ReportWriter& report) {
    // Without the output flag the folder gets descriptor -1.
    OutputFolder output(OwnedFd(command.output ? kUnpackerOutputFd : -1));
    // Files are held before the delta is applied, so nothing shows unless Judge places it.
    output.HoldFiles();
    DeltaBudget deltaBudget;
    deltaBudget.outputBytes = command.outputLimit;
    deltaBudget.entryLimit = command.entryLimit;
    deltaBudget.creationMask = budget.creationMask;
    EntryListener names;
    if (command.names)
        names = [&report](std::string_view name) { report.Text(std::string(name) + "\n"); };
    const UnpackOutcome applied =
        ApplyDelta(kUnpackerPackageFd, kUnpackerBaseFd, output, deltaBudget, names);
    report.Text(applied.failure);
    std::vector<OutputFolder*> outputs = {&output};
    // No arrival receiver is passed, so Judge waits for no download end before reading the
    // verdict.
    return Judge(applied.code, outputs, nullptr, report);
}

}  // namespace varkoth::unpacker
