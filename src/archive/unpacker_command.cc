/*
 * Turns an UnpackerCommand into the unpacker's command line and parses such a command line back.
 * UnpackerArguments always writes the parent, memory, output limit and CPU values, then adds one
 * flag for each mode or setting that is on. ReadUnpackerCommand scans only long options, collects
 * the mode flags on the side, and checks after the loop that they are combined in an allowed way.
 * It then settles on a single UnpackerMode. Any unknown option, bad number, leftover argument or
 * zero required value gives nothing.
 */
#include "archive/unpacker_command.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "archive/entry_list.h"

namespace varkoth {

namespace {

// Requiring a leading digit rules out the leading space, sign or empty text that strtoull would
// accept. "12x" fails on the end check, and a number past 64 bits fails on ERANGE. value may be
// written even when false is returned.
bool Number(const char* text, std::uint64_t& value) {
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

}  // namespace

std::vector<std::string> UnpackerArguments(const UnpackerCommand& command) {
    // These four values are always written; ReadUnpackerCommand refuses a zero parent, memory or
    // CPU value.
    std::vector<std::string> args = {"--parent",       std::to_string(command.parent),
                                     "--memory",       std::to_string(command.memory),
                                     "--output-limit", std::to_string(command.outputLimit),
                                     "--cpu",          std::to_string(command.cpu)};
    if (command.names)
        args.push_back("--names");
    if (command.mode == UnpackerMode::kMeasure)
        args.push_back("--measure");
    if (command.mode == UnpackerMode::kMap)
        args.push_back("--map");
    // Each piece becomes its own --entries option, and the parser hands each piece in turn to
    // ReadEntryList with the same command.entries.
    for (std::string& list : EntryListArguments(command.entries)) {
        args.push_back("--entries");
        args.push_back(std::move(list));
    }
    // The limit is written only when it is not UINT64_MAX.
    if (command.entryLimit != UINT64_MAX) {
        args.push_back("--entry-limit");
        args.push_back(std::to_string(command.entryLimit));
    }
    if (!command.output)
        args.push_back("--no-output");
    if (command.secondOutput)
        args.push_back("--second-output");
    // --hold is never written with --apply-delta, because the parser refuses the two together.
    if (command.mode == UnpackerMode::kApplyDelta)
        args.push_back("--apply-delta");
    else if (command.hold)
        args.push_back("--hold");
    // The package size travels as the value of --arriving.
    if (command.arriving) {
        args.push_back("--arriving");
        args.push_back(std::to_string(command.packageSize));
    }
    switch (command.probe) {
        case UnpackerProbe::kNone:
            break;
        case UnpackerProbe::kWrite:
        case UnpackerProbe::kRead:
            args.push_back(command.probe == UnpackerProbe::kWrite ? "--probe-write"
                                                                  : "--probe-read");
            args.push_back(command.probePath);
            break;
        case UnpackerProbe::kSpin:
            args.push_back("--probe-spin");
            break;
        case UnpackerProbe::kCapabilities:
            args.push_back("--probe-capabilities");
            break;
    }
    return args;
}

std::optional<UnpackerCommand> ReadUnpackerCommand(int argc, char** argv) {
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
    // The optstring is empty, so only these long options are recognized. An unknown option or a
    // missing value makes getopt_long return '?', which matches no enum value and falls to the
    // default case.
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
    // The mode flags are kept apart and checked only after the loop, so the order of options on
    // the command line does not matter.
    UnpackerCommand command;
    bool measure = false;
    bool map = false;
    bool applyDelta = false;
    ::opterr = 0;
    ::optind = 0;  // a fresh scan, whatever read argv before
    std::uint64_t parent = 0;
    // A repeated option overwrites the earlier value, so the last one wins.
    for (int option = 0; (option = ::getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        bool ok = true;
        switch (option) {
            case kParent:
                ok = Number(::optarg, parent);
                break;
            case kMemory:
                ok = Number(::optarg, command.memory);
                break;
            case kOutputLimit:
                ok = Number(::optarg, command.outputLimit);
                break;
            case kEntryLimit:
                ok = Number(::optarg, command.entryLimit);
                break;
            case kCpu:
                ok = Number(::optarg, command.cpu);
                break;
            case kNames:
                command.names = true;
                break;
            case kNoOutput:
                command.output = false;
                break;
            case kSecondOutput:
                command.secondOutput = true;
                break;
            case kHold:
                command.hold = true;
                break;
            case kMeasure:
                measure = true;
                break;
            case kApplyDelta:
                applyDelta = true;
                break;
            case kMap:
                map = true;
                break;
            case kEntries:
                ok = ReadEntryList(::optarg, command.entries);
                break;
            case kArriving:
                command.arriving = true;
                // The size is also bounded by INT64_MAX, so it fits a signed 64-bit value.
                ok = Number(::optarg, command.packageSize) &&
                     command.packageSize <= static_cast<std::uint64_t>(INT64_MAX);
                break;
            case kWrite:
            case kRead:
                command.probe = option == kWrite ? UnpackerProbe::kWrite : UnpackerProbe::kRead;
                command.probePath = ::optarg;
                break;
            case kSpin:
                command.probe = UnpackerProbe::kSpin;
                break;
            case kCapabilities:
                command.probe = UnpackerProbe::kCapabilities;
                break;
            default:
                ok = false;
        }
        // The first bad option ends the parse with nothing.
        if (!ok)
            return std::nullopt;
    }
    // The parent is read as an unsigned number and then narrowed to long.
    command.parent = static_cast<long>(parent);
    // A measure or a map writes nothing and waits for no verdict.
    if ((measure || map) && (command.output || command.secondOutput || command.hold ||
                             command.arriving || !command.entries.empty() || (measure && map)))
        return std::nullopt;
    // A delta is always held, read whole and written to one folder.
    if (applyDelta && (measure || map || !command.entries.empty() || command.secondOutput ||
                       command.hold || command.arriving))
        return std::nullopt;
    // Leftover positional arguments are refused. A missing --parent leaves parent at zero, which
    // is refused here too.
    if (::optind != argc || parent == 0 || command.memory == 0 || command.cpu == 0)
        return std::nullopt;
    // The checks above allow at most one of applyDelta, measure and map to be set, so this order
    // of choice never hides a second mode.
    command.mode = applyDelta ? UnpackerMode::kApplyDelta
                   : measure  ? UnpackerMode::kMeasure
                   : map      ? UnpackerMode::kMap
                              : UnpackerMode::kUnpack;
    return command;
}

}  // namespace varkoth
