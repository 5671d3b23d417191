// Processes of this machine: the process table, killing, starting programs
// with an argument vector (never through a shell) and ending the launcher
// itself. Safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace varkoth {

struct ProcessEntry {
    int pid = 0;
    // The kernel's short name (comm) and the last path element (after '/' or
    // '\') of the first argument: either one is the executable file name.
    std::string comm;
    std::string argv0Name;
};

class Processes {
  public:
    virtual ~Processes() = default;
    virtual std::vector<ProcessEntry> List() = 0;
    virtual bool Kill(int pid) = 0;
    // Starts argv[0] in its own session, not waited for. False when it could
    // not be started.
    virtual bool SpawnDetached(const std::vector<std::string>& argv, const std::string& cwd) = 0;
    // Starts argv[0] as a child and waits for it. -1 when it could not be
    // started, else its exit status.
    virtual int SpawnAndWait(const std::vector<std::string>& argv, const std::string& cwd) = 0;
    // Ends the launcher at once with this code, without tearing anything down.
    [[noreturn]] virtual void Exit(int code) = 0;
};

}  // namespace varkoth
