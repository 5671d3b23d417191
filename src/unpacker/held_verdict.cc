/*
 * Judges the held files. After a successful unpack it reports that code, waits for the arrivals to
 * end if there are any, then reads one verdict byte from the launcher. Files are placed only if
 * the byte says place and every folder can take them; otherwise all are dropped.
 */
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "archive/extract_result.h"
#include "unpacker/modes.h"

namespace varkoth::unpacker {

int Judge(int code, const std::vector<OutputFolder*>& outputs, ArrivalReceiver* arrival,
          ReportWriter& report) {
    // A failed unpack never reads a verdict, so it keeps drop.
    char verdict = kVerdictDrop;
    if (code == kExtractOk) {
        report.Unpacked(kExtractOk);
        if (arrival)
            arrival->WaitForEnd();
        // recv retries only on EINTR. A closed socket (0) or any other error leaves the verdict at
        // drop.
        while (::recv(kUnpackerVerdictFd, &verdict, 1, 0) < 0 && errno == EINTR) {
        }
    }
    // A file whose name a later entry made a folder of cannot go in place:
    // then nothing does.
    const bool placeable = verdict == kVerdictPlace &&
                           std::all_of(outputs.begin(), outputs.end(),
                                       [](OutputFolder* folder) { return folder->CanPlaceHeld(); });
    if (!placeable) {
        for (OutputFolder* folder : outputs)
            folder->DropHeld();
        if (verdict != kVerdictPlace)
            return code;
        report.Text(FailureText(kExtractCannotCreateOutput, EISDIR,
                                "a folder of the package stands where one of its files goes"));
        return kExtractCannotCreateOutput;
    }
    bool placed = true;
    for (OutputFolder* folder : outputs)
        placed = folder->PlaceHeld() && placed;
    if (!placed)
        report.Text(FailureText(kExtractCannotCreateOutput, errno, "cannot put a file in place"));
    return placed ? kExtractOk : kExtractCannotCreateOutput;
}

}  // namespace varkoth::unpacker
