// The process table read from a /proc tree: a process that has ended and only
// waits to be collected (a zombie) is not listed as running.
#include <gtest/gtest.h>

#include <algorithm>

#include "backends/linux/linux_processes.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

using test::TempDir;
using test::WriteFile;

void FakeProcess(const TempDir& proc, const std::string& pid, const std::string& comm,
                 const std::string& state, const std::string& cmdline) {
    WriteFile(proc / (pid + "/comm"), comm + "\n");
    WriteFile(proc / (pid + "/stat"), pid + " (" + comm + ") " + state + " 1 1 1 0 -1");
    WriteFile(proc / (pid + "/cmdline"), cmdline);
}

TEST(LinuxProcessesTest, EndedProcessesAreNotListed) {
    TempDir proc;
    FakeProcess(proc, "100", "ZVRM.exe", "S", std::string("C:\\GAME\\ZVRM.exe\0-x", 19));
    FakeProcess(proc, "101", "ZVRM.exe", "Z", "");
    FakeProcess(proc, "102", "a) b (c", "R", "/usr/bin/odd");  // ')' inside the name
    FakeProcess(proc, "103", "gone", "X", "");
    WriteFile(proc / "self/comm", "not a pid\n");

    auto entries = LinuxProcesses(proc.path()).List();
    std::vector<int> pids;
    for (const auto& e : entries)
        pids.push_back(e.pid);
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int>{100, 102}));
    for (const auto& e : entries) {
        if (e.pid == 100) {
            EXPECT_EQ(e.comm, "ZVRM.exe");
            EXPECT_EQ(e.argv0Name, "ZVRM.exe");
        }
    }
}

}  // namespace
}  // namespace varkoth
