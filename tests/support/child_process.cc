/*
 * Runs a test's helper program as a child process in its own process group. Its output goes either
 * to a log file or to pipes that tests write lines into and read lines back from. Spawn builds the
 * environment and argument arrays, then WaitExit collects the exit status once and caches it.
 * Stop, Kill, running and the destructor all rely on that cached status. RunCommand is a separate
 * synchronous runner through GLib that captures one output stream.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace varkoth::test {

// Closing the input first gives the child end of file, so it can exit on its own before Stop
// signals it.
ChildProcess::~ChildProcess() {
    CloseInput();
    Stop();
    if (output_ >= 0)
        ::close(output_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment,
                         const std::string& logPath) {
    return Spawn(argv, environment, logPath, false);
}

bool ChildProcess::StartWithPipes(const std::vector<std::string>& argv,
                                  const std::map<std::string, std::string>& environment) {
    return Spawn(argv, environment, {}, true);
}

bool ChildProcess::Spawn(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment,
                         const std::string& logPath, bool pipes) {
    // The test's own environment is copied first, so that entries in environment override
    // inherited ones.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : environment)
        merged[key] = value;
    // envTexts and args own the strings that envp and argp point into, so they must outlive the
    // posix_spawn call.
    std::vector<std::string> envTexts;
    for (const auto& [key, value] : merged)
        envTexts.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args)
        argp.push_back(arg.data());
    argp.push_back(nullptr);

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes) {
        // O_CLOEXEC keeps the parent's ends out of the child; the dup2 onto 0 and 1 gives the
        // child copies that stay open across exec.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // stderr is duplicated from the log file opened as fd 1, so both streams land in the log,
        // appended.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that Stop() also reaches what it started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // A process group of 0 makes the child's pid its group id, which is what kill(-pid_) targets
    // in Stop and Kill.
    posix_spawnattr_setpgroup(&attr, 0);
    // posix_spawn does not search PATH, so argv[0] has to name the executable's path.
    int rc = posix_spawn(&pid_, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child's pipe ends are closed in the parent so that reading output_ sees end of file once
    // the child exits.
    if (pipes) {
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    exited_ = false;
    return true;
}

void ChildProcess::WriteLine(const std::string& text) {
    if (input_ < 0)
        return;
    const std::string line = text + "\n";
    // A process that has gone makes this fail; the test sees it in what it
    // reads back.
    [[maybe_unused]] ssize_t n = ::write(input_, line.data(), line.size());
}

std::string ChildProcess::WaitForLine(std::string_view prefix, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Lines without the prefix are discarded, and a trailing partial line stays in buffer_ for
        // the next call.
        for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (line.starts_with(prefix))
                return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{output_, POLLIN, 0};
        // An empty string means no pipe, the deadline passed, poll failed, or a read hit end of
        // file or an error. One deadline covers all reads.
        if (output_ < 0 || left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char chunk[4096];
        ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        // waitpid collects the child only once, so exited_ and status_ keep the result for every
        // later call.
        pid_t done = ::waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            break;
        }
        // A zero timeout makes exactly one check; a waitpid error also gives nullopt.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A child ended by a signal reports -1.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool ChildProcess::running() {
    return pid_ > 0 && !WaitExit(std::chrono::milliseconds(0));
}

void ChildProcess::Stop() {
    if (pid_ <= 0 || exited_)
        return;
    ::kill(-pid_, SIGTERM);
    // The group gets two seconds to end after SIGTERM before SIGKILL, then up to five more seconds
    // to be collected.
    if (!WaitExit(std::chrono::seconds(2))) {
        ::kill(-pid_, SIGKILL);
        WaitExit(std::chrono::seconds(5));
    }
}

void ChildProcess::Kill() {
    if (pid_ <= 0 || exited_)
        return;
    ::kill(-pid_, SIGKILL);
    WaitExit(std::chrono::seconds(5));
}

CommandResult RunCommand(const std::vector<std::string>& argv, CommandStream kept) {
    std::vector<std::string> args = argv;
    std::vector<gchar*> argp;
    for (auto& arg : args)
        argp.push_back(arg.data());
    argp.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    CommandResult result;
    const bool errors = kept == CommandStream::kErrors;
    // Only the kept stream is captured; the other one goes to /dev/null, and the program is looked
    // up on PATH.
    const auto flags = static_cast<GSpawnFlags>(
        G_SPAWN_SEARCH_PATH | (errors ? G_SPAWN_STDOUT_TO_DEV_NULL : G_SPAWN_STDERR_TO_DEV_NULL));
    if (g_spawn_sync(nullptr, argp.data(), nullptr, flags, nullptr, nullptr,
                     errors ? nullptr : &out, errors ? &out : nullptr, &status, nullptr)) {
        // When spawning fails, exitCode and output keep CommandResult's defaults.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = out != nullptr ? out : "";
    }
    g_free(out);
    return result;
}

}  // namespace varkoth::test
