// The real varkoth-launcher started for a windowed test: its settings point
// at the test's site, its install root, home, XDG folders and Wine prefix are
// in a fresh temporary folder, and the desktop's default browser for http
// and https is a small script that writes each address it is given to
// browser.txt. Killed when the test ends if still running (a ChildProcess).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace varkoth::test {

class LauncherProcess {
  public:
    // platformPath: the path of the platform page on the site at siteHost;
    // env: further settings of the launcher's environment.
    LauncherProcess(const std::string& siteHost, const std::string& platformPath,
                    const std::map<std::string, std::string>& env = {});
    // A launcher still running is killed at once: nothing of it runs after
    // the test.
    ~LauncherProcess() { process_.Kill(); }
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    pid_t pid() const { return process_.pid(); }
    const TempDir& dir() const { return dir_; }
    std::string installDir() const { return dir_ / "roots/ZVRM"; }
    std::string Journal() const;
    // State, journal and output, for a failing test's report.
    std::string Diagnostics();
    // Addresses handed to the default browser, one a line.
    std::vector<std::string> BrowserAddresses() const;

    bool Running();
    // Waits for the launcher to end; its exit status (-1 on a signal or when
    // it did not end within the limit).
    int WaitForExit(std::chrono::seconds limit = std::chrono::seconds(30));

  private:
    TempDir dir_;
    ChildProcess process_;
};

}  // namespace varkoth::test
