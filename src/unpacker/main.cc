// varkoth-unpack: the launcher's confined unpacker. The launcher starts it for
// every package (nobody else needs to); it reads the package in a process
// that can do little harm, so a fault in the 7z reader cannot reach the
// launcher, its memory or anything outside the output folder.
//
// Descriptors and arguments: archive/unpacker_command.h. Here the box is
// closed around the work; each mode is a file of its own (modes.h).
//
// The exit status is the result code, after a matching 'R' record.
#include <malloc.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <new>
#include <optional>
#include <string>

#include "archive/extract_result.h"
#include "archive/unpacker_command.h"
#include "archive/unpacker_confinement.h"
#include "platform/digest.h"
#include "unpacker/modes.h"

namespace {

using namespace varkoth;

// The cores this process may run on, at most four: more readers than that
// gain little, as the writing and the download need cores too.
int Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::clamp(CPU_COUNT(&set), 1, 4);
}

int Work(const UnpackerCommand& command, ReportWriter& report) {
    // Both read before the box closes: the names of entries are UTF-16 in the
    // package and become UTF-8 through the locale, and the mask comes from
    // /proc.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const bool applyDelta = command.mode == UnpackerMode::kApplyDelta;
    UnpackBudget budget;
    budget.outputBytes = command.outputLimit;
    budget.entryLimit = command.entryLimit;
    budget.creationMask = CreationMask();
    // Held files show nothing before the verdict, so they may be unpacked by
    // several readers at once.
    budget.readers = command.hold ? Cores() : 1;
    budget.memoryBytes = command.memory;

    Confinement box;
    box.keepFds = (applyDelta             ? kUnpackerBaseFd
                   : command.hold         ? kUnpackerVerdictFd
                   : command.secondOutput ? kUnpackerSecondOutputFd
                   : command.arriving     ? kUnpackerArrivalFd
                                          : kUnpackerReportFd) +
                  1;
    box.writableFolder = command.output ? kUnpackerOutputFd : -1;
    box.secondWritableFolder = command.secondOutput ? kUnpackerSecondOutputFd : -1;
    box.readableFolder = applyDelta ? kUnpackerBaseFd : -1;
    if (applyDelta) {
        // libcrypto finds its digests on first use, which may read its
        // configuration: before the box closes.
        Digest(DigestKind::kSha256).HexDigest();
    }
    box.memoryBytes = command.memory;
    box.fileBytes = command.outputLimit;
    box.cpuSeconds = command.cpu;
    if (const std::string failed = Confine(box); !failed.empty()) {
        report.Text(
            FailureText(kExtractOtherError, errno, "cannot confine the unpacker: " + failed));
        return kExtractOtherError;
    }
    if (command.probe != UnpackerProbe::kNone)
        return unpacker::Probe(command, report);
    switch (command.mode) {
        case UnpackerMode::kApplyDelta:
            return unpacker::Delta(command, budget, report);
        case UnpackerMode::kMeasure:
            return unpacker::Measure(report);
        case UnpackerMode::kMap:
            return unpacker::Map(report);
        case UnpackerMode::kUnpack:
            break;
    }
    return unpacker::Unpack(command, budget, report);
}

}  // namespace

int main(int argc, char** argv) {
    ReportWriter report(kUnpackerReportFd);
    const std::optional<UnpackerCommand> command = ReadUnpackerCommand(argc, argv);
    if (!command) {
        report.Text(FailureText(kExtractOtherError, EINVAL, "varkoth-unpack: bad arguments"));
        report.Result(kExtractOtherError);
        return kExtractOtherError;
    }
    // Every thread's own malloc arena would reserve 64 MiB of the address
    // space the box allows; two arenas serve the readers and writers well.
    ::mallopt(M_ARENA_MAX, 2);
    // Dies with the launcher, also when the launcher went before this line.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != command->parent)
        return kExtractOtherError;
    int code = kExtractOtherError;
    try {
        code = Work(*command, report);
    } catch (const std::bad_alloc&) {
        report.Text(FailureText(kExtractNoMemory, ENOMEM, {}));
        code = kExtractNoMemory;
    } catch (const std::exception& e) {
        report.Text(FailureText(kExtractOtherError, 0, e.what()));
        code = kExtractOtherError;
    }
    report.Result(code);
    return code;
}
