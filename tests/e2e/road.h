// One player's machine for an end-to-end test: a temporary home with its
// install root, Wine prefix and demo-game record; the stand-in operator server
// and the launcher as separate processes on the test's X desktop (run through
// run_windowed.sh); the player's clicks and key presses through xdotool.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "query_text.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include "support/x_session.h"

namespace varkoth::e2e {

using namespace std::chrono_literals;
using test::ChildProcess;

// Packages of the demo game's versions 1.0.1 and 1.0.2 (full, 64-bit, patch,
// manifest, signed SHA-256 list), made with the project's tools once per test
// program.
const std::string& DemoPackages();
// The public key that signed them, as VARKOTH_MANIFEST_KEY takes it.
std::string DemoPublicKey();
// The demo game's folder of a version the packages were made from.
std::string DemoGame(const std::string& version);
// Packages of version 1.0.1 alone, over 32 MiB and stored (not compressed),
// so the launcher unpacks them while they arrive; unsigned. The game folder
// they were made from is LargeDemoGame().
const std::string& LargeDemoPackages();
std::string LargeDemoGame();

struct Request {
    std::string path;
    devserver::QueryFields fields;
    int status = 0;
    std::vector<std::string> keys() const { return devserver::KeysOf(fields); }
    std::string value(const std::string& key) const;
};

class Road {
  public:
    Road();
    ~Road();

    // The stand-in server announcing this version; extra are its options.
    ::testing::AssertionResult StartServer(const std::string& version,
                                           const std::vector<std::string>& extra = {});
    void StopServer();
    // The packages folder of the server's later starts (DemoPackages() until
    // then).
    void ServePackages(const std::string& folder) { packages_ = folder; }

    // The launcher, until its window shows the platform page. Settings are
    // environment variables given to every later start.
    void SetLauncherSetting(const std::string& name, const std::string& value);
    // The launcher's clocks run `factor` times as fast as real time, for a
    // test that waits on the launcher's own timers (the download watchdog):
    // libfaketime preloaded into the launcher and the processes it starts
    // (its web processes, its unpacker, the game); the server keeps real
    // time. Given to every later start; fails when libfaketime is missing.
    ::testing::AssertionResult SpeedUpLauncherClock(int factor);
    // args: the launcher's command-line arguments.
    ::testing::AssertionResult StartLauncher(const std::vector<std::string>& args = {});
    std::optional<int> WaitLauncherExit(std::chrono::milliseconds timeout);
    // What a failed wait reports: the journal so far and the requests the
    // server saw, so a launcher that did not end shows where it stood.
    std::string Whereabouts() const;
    // The launcher and its unpacker end with SIGKILL, leaving what they wrote.
    void KillLauncher();

    // The player's clicks on the page; each waits for the page it leads to.
    ::testing::AssertionResult SignIn();
    ::testing::AssertionResult PickServer(int index);
    ::testing::AssertionResult ClickClearCaches();
    // Waits for a message box (caption "提示") and answers it with Return.
    ::testing::AssertionResult AnswerMessageBox(std::chrono::milliseconds timeout);

    // Journal messages without their HHMMSS- prefix; the watchdog's "__"
    // lines (one per second of download) are left out.
    std::vector<std::string> Journal() const;
    std::vector<std::string> JournalFileLines() const;  // as written
    // Requests the server recorded, in arrival order, without page loads.
    std::vector<Request> ServiceRequests() const;
    // The demo game's start record, one entry per start, fields split at tabs.
    // Waits up to wait for at least count starts: the game is a detached
    // process, so its record may trail the launcher's end.
    std::vector<std::vector<std::string>> GameStarts(std::size_t count,
                                                     std::chrono::milliseconds wait) const;
    std::string StartParameters(int serverIndex) const;

    std::string installDir() const { return home_ / "root/ZVRM"; }
    std::string winePrefix() const { return home_ / "wine"; }
    // The player's per-user folder of the game engine inside the Wine prefix.
    std::string engineUserFolder() const { return home_ / "wine/drive_c/users/player"; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string SaveScreen(const std::string& name) const;

  private:
    int CountReady(const std::string& page) const;
    ::testing::AssertionResult WaitReady(const std::string& page, int before,
                                         std::chrono::milliseconds timeout) const;
    ::testing::AssertionResult ClickInPage(int x, int y);

    test::TempDir home_;
    int port_ = 0;
    int serverRuns_ = 0;
    int launcherRuns_ = 0;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> launcher_;
    std::map<std::string, std::string> settings_;
    std::string packages_;
    test::XSession x_;
    ::Window window_ = 0;
};

// Compares journal messages with the expected ones; an expected entry ending
// in '*' matches any message that starts with the text before it. On a
// mismatch the message shows both lists side by side.
::testing::AssertionResult JournalMatches(const std::vector<std::string>& actual,
                                          const std::vector<std::string>& expected);

// "path?key1&key2..." for each request: what the tests compare as the
// sequence of requests with their keys in order.
std::vector<std::string> PathsAndKeys(const std::vector<Request>& requests);

}  // namespace varkoth::e2e
