// The hall simulator (build/bin/varkoth-hall-sim) run by a test: its standard
// input takes commands, its output lines are read back. Also a bounded wait
// for a file to hold a text, for events that arrive on library threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace varkoth::test {

class SimProcess {
  public:
    explicit SimProcess(const std::string& socketPath, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {std::string(VARKOTH_BIN_DIR) + "/varkoth-hall-sim",
                                         "--socket", socketPath};
        args.insert(args.end(), options.begin(), options.end());
        listening_ = process_.StartWithPipes(args) && !WaitForLine("listening on ").empty();
    }
    ~SimProcess() {
        Command("quit");
        process_.CloseInput();
        process_.WaitExit(kPatience);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool listening() const { return listening_; }

    void Command(const std::string& line) { process_.WriteLine(line); }

    // The next output line starting with `prefix` (lines before it are
    // skipped); empty when the simulator ended or kept silent too long.
    std::string WaitForLine(std::string_view prefix) {
        return process_.WaitForLine(prefix, kPatience);
    }

  private:
    ChildProcess process_;
    bool listening_ = false;
};

// Waits until the file holds `text`; false if it never does.
inline bool WaitForFileText(const std::string& path, std::string_view text) {
    return WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; }, kPatience,
                     std::chrono::milliseconds(10));
}

}  // namespace varkoth::test
