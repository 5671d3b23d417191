#include "backends/linux/linux_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace varkoth {

std::string LastPathElement(const std::string& path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {

// A zombie (state Z or X after the name in /proc/<pid>/stat) has ended and
// only waits for its parent to collect it: it runs nothing and holds no file,
// so it is no running game. Where the first process of a container does not
// collect orphans, a game that ended long ago would otherwise stay "running".
bool HasEnded(const std::string& base) {
    std::ifstream statFile(base + "/stat");
    std::string stat;
    std::getline(statFile, stat);
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

std::vector<ProcessEntry> LinuxProcesses::List() {
    std::vector<ProcessEntry> out;
    DIR* dir = opendir(procRoot_.c_str());
    if (dir == nullptr)
        return out;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*e->d_name == '\0' || *end != '\0' || pid <= 0)
            continue;
        std::string base = procRoot_ + "/" + e->d_name;
        if (HasEnded(base))
            continue;
        ProcessEntry entry;
        entry.pid = static_cast<int>(pid);
        std::ifstream comm(base + "/comm");
        std::getline(comm, entry.comm);
        std::ifstream cmdline(base + "/cmdline", std::ios::binary);
        std::string args((std::istreambuf_iterator<char>(cmdline)), {});
        entry.argv0Name = LastPathElement(args.substr(0, args.find('\0')));
        out.push_back(std::move(entry));
    }
    closedir(dir);
    return out;
}

bool LinuxProcesses::Kill(int pid) {
    return ::kill(pid, SIGKILL) == 0;
}

namespace {

// Spawns argv[0] (looked up in PATH when it has no '/') in cwd. Returns the
// child's pid or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, bool newSession) {
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (newSession)
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

bool LinuxProcesses::SpawnDetached(const std::vector<std::string>& argv, const std::string& cwd) {
    // The launcher exits right after a detached start, and the game is then
    // reparented; nothing waits for it here.
    return Spawn(argv, cwd, true) >= 0;
}

int LinuxProcesses::SpawnAndWait(const std::vector<std::string>& argv, const std::string& cwd) {
    pid_t pid = Spawn(argv, cwd, false);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void LinuxProcesses::Exit(int code) {
    std::_Exit(code);
}

}  // namespace varkoth
