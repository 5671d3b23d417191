// A program the end-to-end tests start as a separate process: argument vector
// (no shell), the test's environment with overrides, output to a log file.
// The destructor ends a process that is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varkoth::e2e {

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0]; stdout and stderr go to logPath. False when it cannot.
    bool Start(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& environment, const std::string& logPath);

    // The exit code once the process has ended within the time; -1 when it
    // ended by a signal; nullopt when it is still running.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    // SIGTERM, then SIGKILL if it has not ended within two seconds.
    void Stop();
    // SIGKILL at once, to it and everything it started, as a process dies
    // that gets no chance to tidy up.
    void Kill();

    bool running() const { return pid_ > 0 && !exited_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// Output of a short helper command (xdotool, xprop), run to its end.
struct CommandResult {
    int exitCode = -1;
    std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace varkoth::e2e
