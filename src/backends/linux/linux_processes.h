// Processes on Linux: the table from /proc, SIGKILL, posix_spawn with an
// argument vector. No shell is involved anywhere.
#pragma once

#include "platform/processes.h"

namespace varkoth {

class LinuxProcesses final : public Processes {
  public:
    // procRoot is "/proc" outside tests.
    explicit LinuxProcesses(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}
    std::vector<ProcessEntry> List() override;
    bool Kill(int pid) override;
    bool SpawnDetached(const std::vector<std::string>& argv, const std::string& cwd) override;
    int SpawnAndWait(const std::vector<std::string>& argv, const std::string& cwd) override;
    [[noreturn]] void Exit(int code) override;

  private:
    std::string procRoot_;
};

// Last path element after '/' or '\'.
std::string LastPathElement(const std::string& path);

}  // namespace varkoth
