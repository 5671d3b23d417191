#include "platform/process_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace varkoth {
namespace {

using ::testing::ElementsAre;

TEST(ProcessNames, KillIgnoresCaseFindIsExact) {
    test::FakeProcesses p;
    p.table = {{10, "zvrmbuybox.exe", "zvrmbuybox.exe"},
               {11, "wine64-preload", "ZVRMBUYBOX.EXE"},
               {12, "ZVRMbuybox.ex", "ZVRMbuybox.exe.bak"},
               {15, "bash", "bash"}};
    KillProcessesByName(p, "ZVRMbuybox.exe");
    EXPECT_THAT(p.killed, ElementsAre(10, 11));
    // Only ASCII letters fold; the bytes of other characters must be equal.
    p.table = {{30, "Ä商城.exe", "Ä商城.exe"}, {31, "ä商城.EXE", "ä商城.EXE"}};
    KillProcessesByName(p, "Ä商城.EXE");
    EXPECT_THAT(p.killed, ElementsAre(10, 11, 30));
    p.table = {{13, "ZVRM.exe", "ZVRM.exe"}, {14, "zvrm.exe", "zvrm.exe"}};

    EXPECT_EQ(FindProcessId(p, "ZVRM.exe"), 13);
    EXPECT_EQ(FindProcessId(p, "zvrm.exe"), 14);
    EXPECT_EQ(FindProcessId(p, "Zvrm.exe"), 0);
    // Under Wine the game's short name is the runner's; its first argument
    // still names it.
    p.table = {{20, "wine64-preload", "ZVRM.exe"}};
    EXPECT_EQ(FindProcessId(p, "ZVRM.exe"), 20);
    p.table.clear();
    EXPECT_EQ(FindProcessId(p, "ZVRM.exe"), 0);
}

}  // namespace
}  // namespace varkoth
