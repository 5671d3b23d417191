/*
 * Tests that an unpacker command survives the trip from the launcher's side to the unpacker's
 * side, and which argument lists the unpacker refuses. UnpackerArguments turns an UnpackerCommand
 * into argument strings, and ReadUnpackerCommand parses them back from an argc/argv pair. The Read
 * helper builds that pair, and Base supplies the fields every accepted command carries. Each round
 * trip must compare equal field by field, and the exact argument order is pinned down.
 */
#include "archive/unpacker_command.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "archive/entry_list.h"

namespace varkoth {
namespace {

// Prepends a program name so the parser sees a main-style argv. The pointers point into args,
// which lives until the call returns. The trailing nullptr matches a real argv and is left out of
// argc.
std::optional<UnpackerCommand> Read(std::vector<std::string> args) {
    args.insert(args.begin(), "varkoth-unpack");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return ReadUnpackerCommand(static_cast<int>(args.size()), argv.data());
}

// Parent, memory and cpu are needed for a command to be read at all: the last checks of
// RefusesWhatNoModeAllows fail without a parent or with a memory of 0.
UnpackerCommand Base() {
    UnpackerCommand command;
    command.parent = 4242;
    command.memory = 512ULL << 20;
    command.outputLimit = 1ULL << 40;
    command.cpu = 3600;
    return command;
}

// The launcher writes the unpacker's command and the unpacker reads back the
// same value, in every mode.
TEST(UnpackerCommand, ReadsBackWhatIsWritten) {
    std::vector<UnpackerCommand> commands;
    commands.push_back(Base());
    UnpackerCommand held = Base();
    held.names = true;
    held.hold = true;
    held.secondOutput = true;
    held.arriving = true;
    held.packageSize = 123456789;
    held.entryLimit = 70000;
    commands.push_back(held);
    UnpackerCommand some = Base();
    some.hold = true;
    some.output = true;
    // Far more entries than one argument carries: the list is cut and read
    // as one.
    for (std::uint64_t entry = 0; entry < 60000; entry += 2)
        some.entries.push_back(entry);
    commands.push_back(some);
    for (UnpackerMode mode : {UnpackerMode::kMeasure, UnpackerMode::kMap}) {
        UnpackerCommand reading = Base();
        reading.mode = mode;
        // Measuring or mapping with an output folder is refused, as the second refused case shows.
        reading.output = false;
        commands.push_back(reading);
    }
    UnpackerCommand delta = Base();
    delta.mode = UnpackerMode::kApplyDelta;
    delta.names = true;
    commands.push_back(delta);
    UnpackerCommand probe = Base();
    probe.probe = UnpackerProbe::kWrite;
    probe.probePath = "/tmp/a path with spaces";
    commands.push_back(probe);
    UnpackerCommand spin = Base();
    spin.probe = UnpackerProbe::kSpin;
    commands.push_back(spin);

    for (const UnpackerCommand& command : commands) {
        const std::vector<std::string> args = UnpackerArguments(command);
        // Joins the arguments, each cut to 40 characters, only to label a failure.
        const std::string line = std::accumulate(
            args.begin(), args.end(), std::string(),
            [](std::string all, const std::string& arg) { return all + " " + arg.substr(0, 40); });
        const std::optional<UnpackerCommand> read = Read(args);
        ASSERT_TRUE(read) << line;
        EXPECT_EQ(*read, command) << line;
    }
    EXPECT_GT(EntryListArguments(some.entries).size(), 1u);
}

// What an unpacker built from an older or newer launcher would see: the
// arguments themselves, in their order.
TEST(UnpackerCommand, WritesTheArgumentsInTheirOrder) {
    UnpackerCommand command = Base();
    command.parent = 7;
    command.memory = 5;
    command.outputLimit = 9;
    command.cpu = 3;
    command.names = true;
    command.entries = {0, 1, 2, 5};
    command.entryLimit = 4;
    command.secondOutput = true;
    command.hold = true;
    command.arriving = true;
    command.packageSize = 100;
    // Entries {0,1,2,5} are written as "0-2,5": a consecutive run becomes a range. "--arriving"
    // takes the package size as its next argument.
    const std::vector<std::string> expected = {
        "--parent", "7",          "--memory",  "5",     "--output-limit", "9", "--cpu",
        "3",        "--names",    "--entries", "0-2,5", "--entry-limit",  "4", "--second-output",
        "--hold",   "--arriving", "100"};
    EXPECT_EQ(UnpackerArguments(command), expected);
}

TEST(UnpackerCommand, RefusesWhatNoModeAllows) {
    const std::vector<std::string> base = {"--parent", "1", "--memory", "1", "--cpu", "1"};
    // Among the refused cases are a package size of 2^63, one past the largest signed 64-bit
    // value, and an entry list that is not ascending.
    const std::vector<std::vector<std::string>> refused = {
        {"--measure", "--map", "--no-output"},
        {"--measure"},  // with an output folder
        {"--map", "--no-output", "--hold"},
        {"--measure", "--no-output", "--entries", "1"},
        {"--apply-delta", "--hold"},
        {"--apply-delta", "--second-output"},
        {"--apply-delta", "--arriving", "10"},
        {"--arriving", "9223372036854775808"},
        {"--entry-limit", "-1"},
        {"--entries", "3,1"},
        {"--unknown"},
        {"stray"},
    };
    ASSERT_TRUE(Read(base));
    for (const std::vector<std::string>& extra : refused) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_FALSE(Read(args)) << extra.front();
    }
    EXPECT_FALSE(Read({"--memory", "1", "--cpu", "1"}));                   // no parent
    EXPECT_FALSE(Read({"--parent", "1", "--memory", "0", "--cpu", "1"}));  // no memory
}

}  // namespace
}  // namespace varkoth
