// The hall simulator (build/bin/varkoth-hall-sim) run by a test: its standard
// input takes commands, its output lines are read back. Also a bounded wait
// for a file to hold a text, for events that arrive on library threads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace varkoth::test {

// Generous bound for anything a test waits for; reached only when a test
// fails, never part of what it checks.
inline constexpr std::chrono::seconds kPatience{20};

class SimProcess {
  public:
    explicit SimProcess(const std::string& socketPath, std::vector<std::string> options = {}) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args = {std::string(VARKOTH_BIN_DIR) + "/varkoth-hall-sim",
                                         "--socket", socketPath};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        listening_ = !WaitForLine("listening on ").empty();
    }
    ~SimProcess() {
        Command("quit");
        ::close(input_);
        ::close(output_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool listening() const { return listening_; }

    void Command(const std::string& line) {
        std::string text = line + "\n";
        [[maybe_unused]] ssize_t n = ::write(input_, text.data(), text.size());
    }

    // The next output line starting with `prefix` (lines before it are
    // skipped); empty when the simulator ended or kept silent too long.
    std::string WaitForLine(std::string_view prefix) {
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.starts_with(prefix))
                    return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[4096];
            ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool listening_ = false;
    std::string buffer_;
};

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Waits until the file holds `text`; false if it never does.
inline bool WaitForFileText(const std::string& path, std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (FileText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace varkoth::test
