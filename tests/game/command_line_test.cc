#include "game/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace varkoth {
namespace {

using Args = std::vector<std::string>;

// The Windows rules for the part of a command line after the program name,
// as CommandLineToArgvW applies them.
TEST(SplitCommandLine, WindowsRules) {
    struct Case {
        std::string text;
        Args args;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"", {""}},
        {"\"\" x", {"", "x"}},
        {"d\"e f\"g h", {"de fg", "h"}},
        {R"(a\\b)", {R"(a\\b)"}},
        {R"(C:\Games\ZVRM\ -x)", {R"(C:\Games\ZVRM\)", "-x"}},
        {R"(a\\\"b c)", {R"(a\"b)", "c"}},
        {R"(a\\\\"b c" d)", {R"(a\\b c)", "d"}},
        {R"(\"x\")", {"\"x\""}},
        // A doubled quote inside quotes: the third in a row is literal.
        {R"(a"b"" c d)", {"ab\"", "c", "d"}},
        {R"("a""b")", {"a\"b"}},
        {R"("unterminated arg)", {"unterminated arg"}},
        {"-uid=7 -key=Ab|9 \"Player One\" 服务器", {"-uid=7", "-key=Ab|9", "Player One", "服务器"}},
        // Nothing a shell would do happens here.
        {"$(rm -rf /) ; `id` > out", {"$(rm", "-rf", "/)", ";", "`id`", ">", "out"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.args) << "text: " << c.text;
}

TEST(GameArgv, WindowsExecutablesGoThroughTheRunner) {
    test::TempDir tmp;
    test::WriteFile(tmp / "game.exe", std::string("MZ\x90\0\3", 5));
    test::WriteFile(tmp / "native", "#!/bin/sh\n");
    test::WriteFile(tmp / "mz-short", "M");
    const Args args = {"-a", "b c"};

    EXPECT_EQ(GameArgv("/opt/wine/bin/wine", tmp / "game.exe", args),
              (Args{"/opt/wine/bin/wine", tmp / "game.exe", "-a", "b c"}));
    EXPECT_EQ(GameArgv("wine", tmp / "native", args), (Args{tmp / "native", "-a", "b c"}));
    EXPECT_EQ(GameArgv("wine", tmp / "mz-short", {}), (Args{tmp / "mz-short"}));
    // A missing file is handed over as it is; starting it then fails.
    EXPECT_EQ(GameArgv("wine", tmp / "missing.exe", {}), (Args{tmp / "missing.exe"}));
}

}  // namespace
}  // namespace varkoth
