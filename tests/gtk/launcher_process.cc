/*
 * Prepares a fresh temporary folder and starts the real launcher inside it. A small shell script
 * becomes the desktop's default http and https browser by way of a desktop entry and
 * mimeapps.list, and it appends each address it gets to browser.txt. The constructor writes these
 * files before it starts the process, because the launcher reads them from its environment. The
 * other methods only read files left in that folder: the journal under the install root, the
 * captured output and the browser's list.
 */
#include "launcher_process.h"

#include <sys/stat.h>

#include <map>
#include <sstream>

namespace varkoth::test {

LauncherProcess::LauncherProcess(const std::string& siteHost, const std::string& platformPath,
                                 const std::map<std::string, std::string>& extraEnv) {
    // dir_ is declared before process_, so the temporary folder already exists when the
    // constructor body runs.
    const std::string browser = dir_ / "bin/test-browser";
    // The script appends its first argument, so every address handed to the browser adds one line.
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

    std::map<std::string, std::string> env = {
        {"VARKOTH_WEB_HOST", siteHost},
        {"VARKOTH_PLATFORM_PAGE", "http://" + siteHost + platformPath},
        {"VARKOTH_INSTALL_ROOTS", dir_ / "roots"},
        {"HOME", dir_ / "home"},
        {"XDG_DATA_HOME", dir_ / "data"},
        {"XDG_CONFIG_HOME", dir_ / "config"},
        {"XDG_CACHE_HOME", dir_ / "cache"},
        {"WINEPREFIX", dir_ / "wine"},
        {"NO_AT_BRIDGE", "1"},
    };
    // Caller entries replace the defaults of the same name. For example, a given XDG_DATA_HOME
    // points the launcher at another test's data.
    for (const auto& [key, value] : extraEnv)
        env[key] = value;
    // What the launcher says is kept for the test's report.
    process_.Start({VARKOTH_BIN_DIR "/varkoth-launcher"}, env, dir_ / "output.txt");
}

std::string LauncherProcess::Journal() const {
    return ReadFile(installDir() + "/ZVRM_log.txt");
}

std::string LauncherProcess::Diagnostics() {
    // A zero wait only polls, so Diagnostics works whether or not the launcher has ended.
    auto status = process_.WaitExit(std::chrono::milliseconds(0));
    return std::string(status ? "ended with " + std::to_string(*status) : "running") +
           "\n--- journal\n" + Journal() + "--- output\n" + ReadFile(dir_ / "output.txt");
}

std::vector<std::string> LauncherProcess::BrowserAddresses() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_ / "browser.txt"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool LauncherProcess::Running() {
    return process_.running();
}

int LauncherProcess::WaitForExit(std::chrono::seconds limit) {
    return process_.WaitExit(limit).value_or(-1);
}

}  // namespace varkoth::test
