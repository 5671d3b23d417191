// A program a test starts as a separate process (the launcher, the stand-in
// server, the hall simulator): argument vector (no shell), the test's
// environment with overrides, in a process group of its own. Its output goes
// to a log file, or, started with pipes, the test writes its standard input
// and reads its output lines. The destructor ends a process that is still
// running, and everything it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkoth::test {

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with standard input from /dev/null and its output
    // (stdout and stderr) appended to logPath. False when it cannot.
    bool Start(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& environment, const std::string& logPath);
    // Starts argv[0] with its standard input and output on pipes of the
    // test's (stderr stays the test's).
    bool StartWithPipes(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& environment = {});

    // With pipes: writes text and a newline to its standard input.
    void WriteLine(const std::string& text);
    // With pipes: the next output line starting with prefix (lines before it
    // are skipped); empty when the process ended or kept silent for limit.
    std::string WaitForLine(std::string_view prefix, std::chrono::milliseconds limit);
    // With pipes: closes its standard input (end of file for it).
    void CloseInput();

    // The exit code once the process has ended within the time; -1 when it
    // ended by a signal; nullopt when it is still running.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    // SIGTERM, then SIGKILL if it has not ended within two seconds.
    void Stop();
    // SIGKILL at once, to it and everything it started, as a process dies
    // that gets no chance to tidy up.
    void Kill();

    // Whether it is still running (collects it once it has ended).
    bool running();
    pid_t pid() const { return pid_; }

  private:
    bool Spawn(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& environment, const std::string& logPath,
               bool pipes);

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    int input_ = -1;   // its standard input, with pipes
    int output_ = -1;  // its standard output, with pipes
    std::string buffer_;
};

// Output of a short helper command (xdotool, xwininfo, 7zz), run to its end:
// what it wrote on standard output, or with kErrors on standard error (the
// other stream goes nowhere).
struct CommandResult {
    int exitCode = -1;
    std::string output;
};
enum class CommandStream { kOutput, kErrors };
CommandResult RunCommand(const std::vector<std::string>& argv,
                         CommandStream kept = CommandStream::kOutput);

}  // namespace varkoth::test
