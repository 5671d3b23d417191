#include "launcher_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <sstream>

#include "wait_until.h"

extern char** environ;

namespace varkoth::test {

LauncherProcess::LauncherProcess(const std::string& siteHost, const std::string& platformPath,
                                 const std::map<std::string, std::string>& extraEnv) {
    const std::string browser = dir_ / "bin/test-browser";
    WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir_ / "browser.txt") + "'\n");
    ::chmod(browser.c_str(), 0755);
    WriteFile(dir_ / "data/applications/varkoth-test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + browser +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    WriteFile(dir_ / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=varkoth-test-browser.desktop\n"
              "x-scheme-handler/https=varkoth-test-browser.desktop\n");
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "roots");

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["VARKOTH_WEB_HOST"] = siteHost;
    env["VARKOTH_PLATFORM_PAGE"] = "http://" + siteHost + platformPath;
    env["VARKOTH_INSTALL_ROOTS"] = dir_ / "roots";
    env["HOME"] = dir_ / "home";
    env["XDG_DATA_HOME"] = dir_ / "data";
    env["XDG_CONFIG_HOME"] = dir_ / "config";
    env["XDG_CACHE_HOME"] = dir_ / "cache";
    env["WINEPREFIX"] = dir_ / "wine";
    env["NO_AT_BRIDGE"] = "1";
    for (const auto& [key, value] : extraEnv)
        env[key] = value;
    std::vector<std::string> entries;
    for (const auto& [key, value] : env)
        entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = VARKOTH_BIN_DIR "/varkoth-launcher";
    char* argv[] = {program.data(), nullptr};
    // What the launcher says on its error stream is kept for the test's report.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    const std::string errors = dir_ / "stderr.txt";
    ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
}

LauncherProcess::~LauncherProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string LauncherProcess::Journal() const {
    return ReadFile(installDir() + "/ZVRM_log.txt");
}

std::string LauncherProcess::Diagnostics() {
    bool running = Running();
    return std::string(running ? "running" : "ended with " + std::to_string(status_)) +
           "\n--- journal\n" + Journal() + "--- stderr\n" + ReadFile(dir_ / "stderr.txt");
}

std::vector<std::string> LauncherProcess::BrowserAddresses() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_ / "browser.txt"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool LauncherProcess::Running() {
    if (pid_ <= 0 || reaped_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

int LauncherProcess::WaitForExit(std::chrono::seconds limit) {
    WaitUntil([&] { return !Running(); }, limit);
    return reaped_ ? status_ : -1;
}

}  // namespace varkoth::test
