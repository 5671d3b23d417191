#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unpacker/modes.h"

namespace varkoth::unpacker {

int Unpack(const UnpackerCommand& command, const UnpackBudget& budget, ReportWriter& report) {
    // The ranges of a package still arriving come in on a thread of their
    // own, started inside the box (Landlock binds a thread and the threads
    // it starts later, never those already running).
    ArrivedRanges arrived;
    std::optional<ArrivalReceiver> arrival;
    if (command.arriving)
        arrival.emplace(kUnpackerArrivalFd, arrived);

    std::optional<PackageReader> arriving;
    if (command.arriving)
        arriving.emplace(kUnpackerPackageFd, static_cast<std::int64_t>(command.packageSize),
                         arrived);
    PackageReader whole(kUnpackerPackageFd);
    PackageReader& package = command.arriving ? *arriving : whole;
    OutputFolder output(OwnedFd(command.output ? kUnpackerOutputFd : -1));
    EntryListener names;
    if (command.names)
        names = [&report](std::string_view name) { report.Text(std::string(name) + "\n"); };
    std::optional<OutputFolder> second;
    if (command.secondOutput)
        second.emplace(OwnedFd(kUnpackerSecondOutputFd));
    std::vector<OutputFolder*> outputs = {&output};
    if (second)
        outputs.push_back(&*second);
    if (command.hold)
        for (OutputFolder* folder : outputs)
            folder->HoldFiles();
    const UnpackOutcome unpacked =
        UnpackInto(package, output, budget, names, second ? &*second : nullptr, command.entries);
    report.Text(unpacked.failure);
    if (!command.hold)
        return unpacked.code;
    return Judge(unpacked.code, outputs, arrival ? &*arrival : nullptr, report);
}

}  // namespace varkoth::unpacker
