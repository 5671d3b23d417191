/*
 * Starts and ends the processes the end-to-end tests run. Start builds the child's environment
 * from this process's own plus the overrides, spawns the child with stdin from /dev/null and both
 * output streams appended to a log, and makes it the leader of a new process group. WaitExit polls
 * without blocking and keeps the status once reaped; Stop and Kill signal the whole group through
 * the negative pid and then reap. RunCommand runs a short helper to its end through GLib and
 * collects its standard output.
 */
#include "child_process.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace varkoth::e2e {

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment,
                         const std::string& logPath) {
    // Inherited entries without '=' are dropped. Overrides replace inherited values of the same
    // name, and the map gives the child each name once, sorted.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) {
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [key, value] : environment) {
        merged[key] = value;
    }
    std::vector<std::string> envTexts;
    for (const auto& [key, value] : merged) {
        envTexts.push_back(key + "=" + value);
    }
    // envp and argp point into envTexts and args, so those vectors must stay alive and unresized
    // until posix_spawn has returned.
    std::vector<char*> envp;
    for (auto& text : envTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Runs after the open above, so stderr shares the log's descriptor and its append offset.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that Stop() also reaches what it started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid the group id, which the -pid_ in Stop and Kill relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = posix_spawn(&pid_, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn reports failure through its return value; resetting pid_ makes running() false
    // and the waits return nullopt.
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    exited_ = false;
    return true;
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        // WNOHANG keeps this from blocking so the deadline can apply. A negative result, for
        // example for an already reaped child, gives nullopt just like a timeout.
        pid_t done = ::waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Once exited_ is set, later calls skip the loop and return the stored status at once.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ChildProcess::Stop() {
    if (pid_ <= 0 || exited_) {
        return;
    }
    ::kill(-pid_, SIGTERM);
    // A group that ignores SIGTERM for two seconds is sent SIGKILL.
    if (!WaitExit(std::chrono::seconds(2))) {
        ::kill(-pid_, SIGKILL);
        WaitExit(std::chrono::seconds(5));
    }
}

void ChildProcess::Kill() {
    if (pid_ <= 0 || exited_) {
        return;
    }
    ::kill(-pid_, SIGKILL);
    WaitExit(std::chrono::seconds(5));
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<gchar*> argp;
    for (auto& arg : args) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    CommandResult result;
    if (g_spawn_sync(nullptr, argp.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &out, nullptr, &status, nullptr)) {
        // On a failed spawn exitCode stays -1 and output empty; stderr goes to /dev/null, so
        // output holds stdout only.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = out != nullptr ? out : "";
    }
    g_free(out);
    return result;
}

}  // namespace varkoth::e2e
