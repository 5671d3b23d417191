// varkoth-unpack: the launcher's confined unpacker. The launcher starts it for
// every package (nobody else needs to); it reads the package in a process
// that can do little harm, so a fault in the 7z reader cannot reach the
// launcher, its memory or anything outside the output folder.
//
// Descriptors: 3 the package, open for reading; 4 the output folder, open
// (absent with --no-output: it could not be made); 5 the report pipe
// (unpack_report.h). Arguments:
//
//   --parent PID          the launcher: the unpacker dies with it
//   --memory BYTES        address space
//   --output-limit BYTES  most bytes the package may unpack to
//   --entry-limit N       most entries (files, folders, links) it may make
//   --cpu SECONDS         CPU time
//   --names               report each entry's name
//   --no-output           there is no output folder
//   --arriving SIZE       the package (SIZE bytes) is still being downloaded:
//                         6 is the socket that tells which ranges are on disk
//   --second-output       7 is a second output folder that gets every file too
//   --hold                keep the files under partial names, report 'U' once
//                         all are unpacked and wait for the verdict on socket 8
//   --measure             unpack nothing: read the package's header and report
//                         what it declares ('M'); no output folder is used
//   --apply-delta         the package is a delta package: apply it against the
//                         base folder, 9 (readable, nothing else there), holding
//                         the files as --hold does (socket 8)
//   --map                 unpack nothing: report each entry and each folder's
//                         packed range ('E', 'F'); no output folder is used
//   --entries LIST        unpack only these entries (entry_list.h; may be
//                         given again to continue the list); the package's
//                         other folders may be absent
//   --probe-write PATH    (tests) instead of unpacking, once confined, try to
//   --probe-read PATH     make and write, or to read, PATH: code 0 when it
//   --probe-spin          worked, 3 or 1 when refused; or spin until the CPU
//   --probe-capabilities  limit ends the process; or look at the capability
//                         sets: code 0 when all are empty, else 9
//
// The exit status is the result code, after a matching 'R' record.
#include <fcntl.h>
#include <getopt.h>
#include <linux/capability.h>
#include <malloc.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/delta_applier.h"
#include "archive/entry_list.h"
#include "archive/extract_result.h"
#include "archive/package_arrival.h"
#include "archive/package_unpacker.h"
#include "archive/unpack_report.h"
#include "archive/unpacker_confinement.h"
#include "platform/digest.h"
#include "platform/owned_fd.h"

namespace {

using namespace varkoth;

struct Orders {
    long parent = 0;
    std::uint64_t memory = 0;
    std::uint64_t outputLimit = 0;
    std::uint64_t entryLimit = UINT64_MAX;
    std::uint64_t cpu = 0;
    bool names = false;
    bool output = true;
    bool arriving = false;
    bool secondOutput = false;
    bool hold = false;
    bool measure = false;
    bool applyDelta = false;
    bool map = false;
    std::vector<std::uint64_t> entries;  // empty: all
    std::uint64_t packageSize = 0;
    std::string probe;  // "", "write", "read", "spin" or "capabilities"
    std::string probePath;
};

bool Number(const char* text, std::uint64_t& value) {
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

bool ReadOrders(int argc, char** argv, Orders& orders) {
    enum {
        kParent,
        kMemory,
        kOutputLimit,
        kEntryLimit,
        kCpu,
        kNames,
        kNoOutput,
        kArriving,
        kSecondOutput,
        kHold,
        kMeasure,
        kApplyDelta,
        kMap,
        kEntries,
        kWrite,
        kRead,
        kSpin,
        kCapabilities
    };
    static const option kOptions[] = {
        {"parent", required_argument, nullptr, kParent},
        {"memory", required_argument, nullptr, kMemory},
        {"output-limit", required_argument, nullptr, kOutputLimit},
        {"entry-limit", required_argument, nullptr, kEntryLimit},
        {"cpu", required_argument, nullptr, kCpu},
        {"names", no_argument, nullptr, kNames},
        {"no-output", no_argument, nullptr, kNoOutput},
        {"arriving", required_argument, nullptr, kArriving},
        {"second-output", no_argument, nullptr, kSecondOutput},
        {"hold", no_argument, nullptr, kHold},
        {"measure", no_argument, nullptr, kMeasure},
        {"apply-delta", no_argument, nullptr, kApplyDelta},
        {"map", no_argument, nullptr, kMap},
        {"entries", required_argument, nullptr, kEntries},
        {"probe-write", required_argument, nullptr, kWrite},
        {"probe-read", required_argument, nullptr, kRead},
        {"probe-spin", no_argument, nullptr, kSpin},
        {"probe-capabilities", no_argument, nullptr, kCapabilities},
        {nullptr, 0, nullptr, 0},
    };
    ::opterr = 0;
    std::uint64_t parent = 0;
    for (int option = 0; (option = ::getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        bool ok = true;
        switch (option) {
            case kParent:
                ok = Number(::optarg, parent);
                break;
            case kMemory:
                ok = Number(::optarg, orders.memory);
                break;
            case kOutputLimit:
                ok = Number(::optarg, orders.outputLimit);
                break;
            case kEntryLimit:
                ok = Number(::optarg, orders.entryLimit);
                break;
            case kCpu:
                ok = Number(::optarg, orders.cpu);
                break;
            case kNames:
                orders.names = true;
                break;
            case kNoOutput:
                orders.output = false;
                break;
            case kSecondOutput:
                orders.secondOutput = true;
                break;
            case kHold:
                orders.hold = true;
                break;
            case kMeasure:
                orders.measure = true;
                break;
            case kApplyDelta:
                orders.applyDelta = true;
                break;
            case kMap:
                orders.map = true;
                break;
            case kEntries:
                ok = ReadEntryList(::optarg, orders.entries);
                break;
            case kArriving:
                orders.arriving = true;
                ok = Number(::optarg, orders.packageSize) &&
                     orders.packageSize <= static_cast<std::uint64_t>(INT64_MAX);
                break;
            case kWrite:
            case kRead:
                orders.probe = option == kWrite ? "write" : "read";
                orders.probePath = ::optarg;
                break;
            case kSpin:
                orders.probe = "spin";
                break;
            case kCapabilities:
                orders.probe = "capabilities";
                break;
            default:
                ok = false;
        }
        if (!ok)
            return false;
    }
    orders.parent = static_cast<long>(parent);
    // A measure or a map writes nothing and waits for no verdict.
    if ((orders.measure || orders.map) &&
        (orders.output || orders.secondOutput || orders.hold || orders.arriving ||
         !orders.entries.empty() || (orders.measure && orders.map)))
        return false;
    // A delta is always held, read whole and written to one folder.
    if (orders.applyDelta && (orders.measure || orders.map || !orders.entries.empty() ||
                              orders.secondOutput || orders.hold || orders.arriving))
        return false;
    return ::optind == argc && parent > 0 && orders.memory > 0 && orders.cpu > 0;
}

// The cores this process may run on, at most four: more readers than that
// gain little, as the writing and the download need cores too.
int Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::clamp(CPU_COUNT(&set), 1, 4);
}

// The capability sets that are not empty, by name.
std::string CapabilitiesHeld() {
    std::string held;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, sets) != 0)
        return "unknown (capget failed)";
    __u32 effective = 0, permitted = 0, inheritable = 0;
    for (const __user_cap_data_struct& set : sets) {
        effective |= set.effective;
        permitted |= set.permitted;
        inheritable |= set.inheritable;
    }
    held += effective != 0 ? " effective" : "";
    held += permitted != 0 ? " permitted" : "";
    held += inheritable != 0 ? " inheritable" : "";
    bool bounding = false;
    bool ambient = false;
    for (unsigned long cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
        bounding = bounding || ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1;
        ambient = ambient || ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0) == 1;
    }
    held += bounding ? " bounding" : "";
    held += ambient ? " ambient" : "";
    return held;
}

// The tests' way of trying to break out of the box.
int Probe(const Orders& orders, ReportWriter& report) {
    if (orders.probe == "spin") {
        volatile unsigned long turns = 0;
        for (;;)
            turns = turns + 1;
    }
    if (orders.probe == "capabilities") {
        const std::string held = CapabilitiesHeld();
        if (held.empty())
            return kExtractOk;
        report.Text(FailureText(kExtractOtherError, EPERM, "probe: capabilities held:" + held));
        return kExtractOtherError;
    }
    const bool write = orders.probe == "write";
    OwnedFd fd(write ? ::open(orders.probePath.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                     : ::open(orders.probePath.c_str(), O_RDONLY | O_CLOEXEC));
    char byte = 'x';
    const bool done =
        fd.ok() && (write ? ::write(fd.get(), &byte, 1) == 1 : ::read(fd.get(), &byte, 1) >= 0);
    if (done)
        return kExtractOk;
    const int error = errno;
    const int code = write ? kExtractCannotCreateOutput : kExtractCannotOpenInput;
    report.Text(FailureText(code, error, std::string("probe: ") + std::strerror(error)));
    return code;
}

int Judge(int code, const std::vector<OutputFolder*>& outputs, ArrivalReceiver* arrival,
          ReportWriter& report);

int Work(const Orders& orders, ReportWriter& report) {
    // Both read before the box closes: the names of entries are UTF-16 in the
    // package and become UTF-8 through the locale, and the mask comes from
    // /proc.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    UnpackBudget budget;
    budget.outputBytes = orders.outputLimit;
    budget.entryLimit = orders.entryLimit;
    budget.creationMask = CreationMask();
    // Held files show nothing before the verdict, so they may be unpacked by
    // several readers at once.
    budget.readers = orders.hold ? Cores() : 1;
    budget.memoryBytes = orders.memory;

    Confinement box;
    box.keepFds = (orders.applyDelta     ? kUnpackerBaseFd
                   : orders.hold         ? kUnpackerVerdictFd
                   : orders.secondOutput ? kUnpackerSecondOutputFd
                   : orders.arriving     ? kUnpackerArrivalFd
                                         : kUnpackerReportFd) +
                  1;
    box.writableFolder = orders.output ? kUnpackerOutputFd : -1;
    box.secondWritableFolder = orders.secondOutput ? kUnpackerSecondOutputFd : -1;
    box.readableFolder = orders.applyDelta ? kUnpackerBaseFd : -1;
    if (orders.applyDelta) {
        // libcrypto finds its digests on first use, which may read its
        // configuration: before the box closes.
        Digest(DigestKind::kSha256).HexDigest();
    }
    box.memoryBytes = orders.memory;
    box.fileBytes = orders.outputLimit;
    box.cpuSeconds = orders.cpu;
    if (const std::string failed = Confine(box); !failed.empty()) {
        report.Text(
            FailureText(kExtractOtherError, errno, "cannot confine the unpacker: " + failed));
        return kExtractOtherError;
    }
    if (!orders.probe.empty())
        return Probe(orders, report);
    if (orders.applyDelta) {
        OutputFolder output(OwnedFd(orders.output ? kUnpackerOutputFd : -1));
        output.HoldFiles();
        DeltaBudget deltaBudget;
        deltaBudget.outputBytes = orders.outputLimit;
        deltaBudget.entryLimit = orders.entryLimit;
        deltaBudget.creationMask = budget.creationMask;
        EntryListener names;
        if (orders.names)
            names = [&report](std::string_view name) { report.Text(std::string(name) + "\n"); };
        const UnpackOutcome applied =
            ApplyDelta(kUnpackerPackageFd, kUnpackerBaseFd, output, deltaBudget, names);
        report.Text(applied.failure);
        std::vector<OutputFolder*> outputs = {&output};
        return Judge(applied.code, outputs, nullptr, report);
    }
    if (orders.measure) {
        PackageReader package(kUnpackerPackageFd);
        DeclaredContent declared;
        const UnpackOutcome measured = MeasureHeader(package, declared);
        if (measured.code == kExtractOk)
            report.Measure(declared.unpackedBytes, declared.entries);
        report.Text(measured.failure);
        return measured.code;
    }
    if (orders.map) {
        PackageReader package(kUnpackerPackageFd);
        const UnpackOutcome listed = ListEntries(package, report);
        report.Text(listed.failure);
        return listed.code;
    }

    // The ranges of a package still arriving come in on a thread of their
    // own, started inside the box (Landlock binds a thread and the threads
    // it starts later, never those already running).
    ArrivedRanges arrived;
    std::optional<ArrivalReceiver> arrival;
    if (orders.arriving)
        arrival.emplace(kUnpackerArrivalFd, arrived);

    std::optional<PackageReader> arriving;
    if (orders.arriving)
        arriving.emplace(kUnpackerPackageFd, static_cast<std::int64_t>(orders.packageSize),
                         arrived);
    PackageReader whole(kUnpackerPackageFd);
    PackageReader& package = orders.arriving ? *arriving : whole;
    OutputFolder output(OwnedFd(orders.output ? kUnpackerOutputFd : -1));
    EntryListener names;
    if (orders.names)
        names = [&report](std::string_view name) { report.Text(std::string(name) + "\n"); };
    std::optional<OutputFolder> second;
    if (orders.secondOutput)
        second.emplace(OwnedFd(kUnpackerSecondOutputFd));
    std::vector<OutputFolder*> outputs = {&output};
    if (second)
        outputs.push_back(&*second);
    if (orders.hold)
        for (OutputFolder* folder : outputs)
            folder->HoldFiles();
    const UnpackOutcome unpacked =
        UnpackInto(package, output, budget, names, second ? &*second : nullptr, orders.entries);
    report.Text(unpacked.failure);
    if (!orders.hold)
        return unpacked.code;
    return Judge(unpacked.code, outputs, arrival ? &*arrival : nullptr, report);
}

// Held files: nothing of a package that failed (code) shows; a whole one
// waits for its verdict, which comes after the download's end.
int Judge(int code, const std::vector<OutputFolder*>& outputs, ArrivalReceiver* arrival,
          ReportWriter& report) {
    char verdict = kVerdictDrop;
    if (code == kExtractOk) {
        report.Unpacked(kExtractOk);
        if (arrival)
            arrival->WaitForEnd();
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

}  // namespace

int main(int argc, char** argv) {
    ReportWriter report(kUnpackerReportFd);
    Orders orders;
    if (!ReadOrders(argc, argv, orders)) {
        report.Text(FailureText(kExtractOtherError, EINVAL, "varkoth-unpack: bad arguments"));
        report.Result(kExtractOtherError);
        return kExtractOtherError;
    }
    // Every thread's own malloc arena would reserve 64 MiB of the address
    // space the box allows; two arenas serve the readers and writers well.
    ::mallopt(M_ARENA_MAX, 2);
    // Dies with the launcher, also when the launcher went before this line.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != orders.parent)
        return kExtractOtherError;
    int code = kExtractOtherError;
    try {
        code = Work(orders, report);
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
