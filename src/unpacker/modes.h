// The confined unpacker's modes (archive/unpacker_command.h), each run once
// the box is closed, on the descriptors the launcher placed; each gives the
// result code and has written its failure's text to the report. One file a
// mode; Judge is the verdict on held files that unpacking and a delta share.
#pragma once

#include <vector>

#include "archive/output_folder.h"
#include "archive/package_arrival.h"
#include "archive/package_unpacker.h"
#include "archive/unpack_report.h"
#include "archive/unpacker_command.h"

namespace varkoth::unpacker {

// The package's entries into the output folder (and the second one).
int Unpack(const UnpackerCommand& command, const UnpackBudget& budget, ReportWriter& report);
// The package's header: what it declares ('M').
int Measure(ReportWriter& report);
// The package's entries and folders ('E', 'F').
int Map(ReportWriter& report);
// A delta package against the base folder, held.
int Delta(const UnpackerCommand& command, const UnpackBudget& budget, ReportWriter& report);
// The tests' ways of trying to break out of the box.
int Probe(const UnpackerCommand& command, ReportWriter& report);

// Held files: nothing of a package that failed (code) shows; a whole one
// waits for its verdict, which comes after the download's end.
int Judge(int code, const std::vector<OutputFolder*>& outputs, ArrivalReceiver* arrival,
          ReportWriter& report);

}  // namespace varkoth::unpacker
