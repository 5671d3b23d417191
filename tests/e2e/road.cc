/*
 * Drives the launcher end to end. Demo packages are built once per process with the project's
 * tools, and a local package server is started on a free port that it writes to a file. The
 * launcher is started with an environment pointing its web host, page, install roots and home into
 * the road's own folder. Clicks add page coordinates to the window's current origin and the view
 * offset. Readiness is judged by counting page-ready reports in the server's request record.
 * StartServer must precede StartLauncher, which builds the host from port_.
 */
#include "road.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "page_layout.h"
#include "request_log.h"
#include "support/wait_until.h"

namespace varkoth::e2e {

namespace {

namespace fs = std::filesystem;

// Where the launcher places its page view inside its 1100 x 670 window.
constexpr int kViewLeft = 296;
constexpr int kViewTop = 153;

constexpr const char* kPlayer = "player";

// VARKOTH_BIN_DIR is a compile-time definition; for example Bin("varkoth-devserver") gives that
// folder plus "/varkoth-devserver".
std::string Bin(const std::string& program) {
    return std::string(VARKOTH_BIN_DIR) + "/" + program;
}

::testing::AssertionResult RunTool(const std::vector<std::string>& argv) {
    // Any exit code but 0, including the -1 of a failed spawn or a signal, fails and carries the
    // command's standard output.
    test::CommandResult r = test::RunCommand(argv);
    if (r.exitCode != 0) {
        return ::testing::AssertionFailure() << argv[0] << " failed: " << r.output;
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// The function-local statics build the packages on the first call only, and the folder lives until
// the process ends. If one tool fails, the result is empty for the rest of the process, because
// the tools are not run again.
const std::string& DemoPackages() {
    static test::TempDir folder;
    static std::string packages = [] {
        std::string games = folder / "games";
        std::string out = folder / "packages";
        std::string key = folder / "keys/signing.key";
        // 2 MiB of assets: every package is more than 100 of the transfer's
        // pieces, so each whole percentage reaches the page and the journal.
        bool ok = RunTool({Bin("varkoth-demo-versions"), "--out", games, "--assets-kib", "2048"}) &&
                  RunTool({Bin("varkoth-mkpackage"), "keygen", "--out", folder / "keys"}) &&
                  RunTool({Bin("varkoth-mkpackage"), "--game", games + "/1.0.1", "--version",
                           "1.0.1", "--out", out, "--level", "0", "--signing-key", key}) &&
                  RunTool({Bin("varkoth-mkpackage"), "--game", games + "/1.0.2", "--previous",
                           games + "/1.0.1", "--version", "1.0.2", "--out", out, "--level", "0",
                           "--signing-key", key, "--delta"});
        // && skips every tool after the first failure, and ok then turns the result into the empty
        // path. Version 1.0.2 is packed with --previous and --delta against 1.0.1.
        return ok ? out : std::string();
    }();
    return packages;
}

// Same build-once pattern as DemoPackages, in a folder of its own, with only 1.0.1 and no signing
// key.
const std::string& LargeDemoPackages() {
    static test::TempDir folder;
    static std::string packages = [] {
        std::string games = folder / "games";
        std::string out = folder / "packages";
        // 22 MiB of resources and half that of shared assets: the package is
        // past the 32 MiB from which it is unpacked as it arrives.
        bool ok = RunTool({Bin("varkoth-demo-versions"), "--out", games, "--versions", "1.0.1",
                           "--assets-kib", "22528"}) &&
                  RunTool({Bin("varkoth-mkpackage"), "--game", games + "/1.0.1", "--version",
                           "1.0.1", "--out", out, "--level", "0"});
        return ok ? out : std::string();
    }();
    return packages;
}

std::string LargeDemoGame() {
    // The games folder is the packages folder's sibling. Calling this builds the large packages if
    // needed; if that failed, the empty path yields the relative "games/1.0.1".
    return fs::path(LargeDemoPackages()).parent_path() / "games/1.0.1";
}

std::string DemoGame(const std::string& version) {
    return fs::path(DemoPackages()).parent_path() / "games" / version;
}

std::string DemoPublicKey() {
    std::string text = test::ReadFile(fs::path(DemoPackages()).parent_path() / "keys/signing.pub");
    // Only the first line of the key file is kept; with no newline, find gives npos and the whole
    // text is kept.
    return text.substr(0, text.find('\n'));
}

std::string Request::value(const std::string& key) const {
    const std::string* found = devserver::FindValue(fields, key);
    return found != nullptr ? *found : std::string("<none>");
}

Road::Road() {
    // root becomes the launcher's VARKOTH_INSTALL_ROOTS and home its HOME and XDG folders.
    fs::create_directories(home_ / "root");
    fs::create_directories(home_ / "home");
    fs::create_directories(home_ / "wine");
}

Road::~Road() {
    // The launcher is stopped before the server it talks to.
    if (launcher_) {
        launcher_->Stop();
    }
    StopServer();
}

::testing::AssertionResult Road::StartServer(const std::string& version,
                                             const std::vector<std::string>& extra) {
    // A road's own packages_ takes the place of the shared demo packages.
    const std::string packages = packages_.empty() ? DemoPackages() : packages_;
    if (packages.empty()) {
        return ::testing::AssertionFailure() << "the demo packages could not be made";
    }
    // A running server is stopped first, so this can restart with another version. Each run gets a
    // fresh port file (port1, port2, ...), so an old file is never read as the new server's.
    StopServer();
    std::string portFile = home_ / ("port" + std::to_string(++serverRuns_));
    // Port 0 lets the server take a free port, which it writes to the port file.
    std::vector<std::string> argv = {Bin("varkoth-devserver"),
                                     "--port",
                                     "0",
                                     "--port-file",
                                     portFile,
                                     "--packages",
                                     packages,
                                     "--version",
                                     version};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ChildProcess>();
    if (!server_->Start(argv, {}, home_ / "devserver.log")) {
        return ::testing::AssertionFailure() << "cannot start the stand-in server";
    }
    // The file appearing is the sign that the server is up; otherwise the failure after 10 s
    // carries the server's log.
    if (!test::WaitUntil([&] { return fs::exists(portFile); }, 10s)) {
        return ::testing::AssertionFailure()
               << "the stand-in server did not start: " << test::ReadFile(home_ / "devserver.log");
    }
    port_ = std::atoi(test::ReadFile(portFile).c_str());
    return ::testing::AssertionSuccess();
}

void Road::StopServer() {
    if (server_) {
        server_->Stop();
        server_.reset();
    }
}

void Road::SetLauncherSetting(const std::string& name, const std::string& value) {
    // Recorded only; applied at the next StartLauncher.
    settings_[name] = value;
}

::testing::AssertionResult Road::SpeedUpLauncherClock(int factor) {
    // VARKOTH_FAKETIME_LIBRARY is a compile-time path; empty or missing fails the test instead of
    // running at normal speed.
    const std::string library = VARKOTH_FAKETIME_LIBRARY;
    if (library.empty() || !fs::exists(library)) {
        return ::testing::AssertionFailure()
               << "libfaketime is not installed (Debian's faketime package)";
    }
    settings_["LD_PRELOAD"] = library;
    // Time starts at the real time and runs `factor` times as fast.
    settings_["FAKETIME"] = "+0 x" + std::to_string(factor);
    // All of the launcher's processes: WebKit's, with the library preloaded
    // but told not to fake (FAKETIME_ONLY_CMDS), find no working monotonic
    // clock and abort.
    // File times stay as the disk has them.
    settings_["NO_FAKE_STAT"] = "1";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Road::StartLauncher(const std::vector<std::string>& args) {
    // Reports counted before the launch, so WaitReady waits for a new one and not for one left by
    // an earlier launch.
    int before = CountReady("dlq");
    std::string home = home_ / "home";
    std::map<std::string, std::string> env = {
        {"VARKOTH_WEB_HOST", "127.0.0.1:" + std::to_string(port_)},
        {"VARKOTH_PLATFORM_PAGE", origin() + "/games/zvrm/dlq/"},
        {"VARKOTH_INSTALL_ROOTS", home_ / "root"},
        {"VARKOTH_DEMO_RECORD", home_ / "started.txt"},
        {"HOME", home},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"WINEPREFIX", winePrefix()},
        {"USER", kPlayer},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"http_proxy", ""},
        {"https_proxy", ""},
        {"no_proxy", "*"},
    };
    // std::map::insert keeps existing keys, so a setting with the name of one of the fixed entries
    // above does not replace it.
    env.insert(settings_.begin(), settings_.end());
    launcher_ = std::make_unique<ChildProcess>();
    std::vector<std::string> argv = {Bin("varkoth-launcher")};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!launcher_->Start(argv, env,
                          home_ / ("launcher" + std::to_string(++launcherRuns_) + ".log"))) {
        return ::testing::AssertionFailure() << "cannot start the launcher";
    }
    window_ = x_.WaitForTitle("^Varkoth$", 60s);
    if (window_ == 0) {
        return ::testing::AssertionFailure() << "no launcher window";
    }
    // A window is not enough: the launch succeeds only once the dlq page has reported ready to the
    // server.
    return WaitReady("dlq", before, 60s);
}

std::optional<int> Road::WaitLauncherExit(std::chrono::milliseconds timeout) {
    // Also nullopt when no launcher was ever started.
    return launcher_ ? launcher_->WaitExit(timeout) : std::nullopt;
}

std::string Road::Whereabouts() const {
    return "journal: " + ::testing::PrintToString(Journal()) +
           "\nrequests: " + ::testing::PrintToString(PathsAndKeys(ServiceRequests()));
}

void Road::KillLauncher() {
    if (launcher_) {
        launcher_->Kill();
    }
}

int Road::CountReady(const std::string& page) const {
    // With no server there can be no reports.
    if (port_ == 0) {
        return 0;
    }
    httplib::Client client("127.0.0.1", port_);
    // The server's record of every request; an unreachable server counts as zero reports.
    auto res = client.Get("/reports.txt");
    if (!res) {
        return 0;
    }
    int count = 0;
    for (const auto& r : devserver::ParseRequestsText(res->body)) {
        // Only a ready report whose query is exactly page=<page> counts, so a dlq report does not
        // count for servers.
        if (r.path == "/devserver/ready" && r.query == "page=" + page) {
            ++count;
        }
    }
    return count;
}

::testing::AssertionResult Road::WaitReady(const std::string& page, int before,
                                           std::chrono::milliseconds timeout) const {
    // Polls every 100 ms until the count rises above before.
    if (test::WaitUntil([&] { return CountReady(page) > before; }, timeout, 100ms)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the page '" << page << "' did not come";
}

::testing::AssertionResult Road::ClickInPage(int x, int y) {
    if (window_ == 0) {
        return ::testing::AssertionFailure() << "no launcher window";
    }
    // Where the window is now: it may have been placed after it was first seen.
    const test::ScreenPoint at = x_.Origin(window_);
    // For example, a window at (10, 20) and page point (5, 7) give a screen click at (311, 180).
    if (!test::Click({at.x + kViewLeft + x, at.y + kViewTop + y})) {
        return ::testing::AssertionFailure() << "xdotool could not click";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Road::SignIn() {
    // The click's success is not enough; signing in counts only once the servers page reports
    // ready.
    int before = CountReady("servers");
    auto clicked = ClickInPage(devserver::kSignInButton.x, devserver::kSignInButton.y);
    if (!clicked) {
        return clicked;
    }
    return WaitReady("servers", before, 30s);
}

::testing::AssertionResult Road::PickServer(int index) {
    // Server buttons are stacked: index n is n steps of kServerButtonStep below the first.
    return ClickInPage(devserver::kServerButton.x,
                       devserver::kServerButton.y + index * devserver::kServerButtonStep);
}

::testing::AssertionResult Road::ClickClearCaches() {
    return ClickInPage(devserver::kClearCachesButton.x, devserver::kClearCachesButton.y);
}

::testing::AssertionResult Road::AnswerMessageBox(std::chrono::milliseconds timeout) {
    const ::Window box = x_.WaitForTitle("^提示$", timeout);
    if (box == 0) {
        return ::testing::AssertionFailure() << "no message box";
    }
    // A press that lands before the box has the focus is lost; pressing again
    // is harmless, since an answered box goes away.
    auto answered = [&] { return x_.Gone(box) || !launcher_->running(); };
    bool pressed = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Within 20 s overall, each accepted press gets up to 5 s to take effect; a press that cannot
    // be sent is retried after 200 ms.
    while (std::chrono::steady_clock::now() < deadline) {
        if (answered()) {
            return ::testing::AssertionSuccess();
        }
        if (x_.PressReturnIn(box)) {
            pressed = true;
            if (test::WaitUntil(answered, 5s, 100ms)) {
                return ::testing::AssertionSuccess();
            }
        } else {
            std::this_thread::sleep_for(200ms);
        }
    }
    // The failure says whether no press was ever sent or presses were sent but the box remained.
    if (!pressed) {
        return ::testing::AssertionFailure() << "the message box never became active";
    }
    return ::testing::AssertionFailure() << "the message box stayed";
}

std::vector<std::string> Road::JournalFileLines() const {
    // The journal is ZVRM_log.txt inside the install folder.
    return SplitLines(test::ReadFile(installDir() + "/ZVRM_log.txt"));
}

std::vector<std::string> Road::Journal() const {
    std::vector<std::string> messages;
    for (const auto& line : JournalFileLines()) {
        // A line whose seventh character is '-' loses its first seven characters; for example
        // "abcdef-Started" gives "Started". Messages starting with "__" are left out.
        std::string message = line.size() >= 7 && line[6] == '-' ? line.substr(7) : line;
        if (message.rfind("__", 0) == 0) {
            continue;
        }
        messages.push_back(message);
    }
    return messages;
}

std::vector<Request> Road::ServiceRequests() const {
    std::vector<Request> requests;
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Get("/reports.txt");
    if (!res) {
        return requests;
    }
    for (const auto& r : devserver::ParseRequestsText(res->body)) {
        // Only paths under /vvapi/, /version/ or /res/version/ count as service requests; the
        // server's own and other paths are left out.
        bool service = r.path.rfind("/vvapi/", 0) == 0 || r.path.rfind("/version/", 0) == 0 ||
                       r.path.rfind("/res/version/", 0) == 0;
        if (service) {
            requests.push_back({r.path, devserver::SplitQuery(r.query), r.status});
        }
    }
    return requests;
}

std::vector<std::vector<std::string>> Road::GameStarts(std::size_t count,
                                                       std::chrono::milliseconds wait) const {
    // The record the launcher is given as VARKOTH_DEMO_RECORD: one line per game start, its fields
    // separated by tabs.
    std::string path = home_ / "started.txt";
    auto read = [&] {
        std::vector<std::vector<std::string>> starts;
        if (!fs::exists(path)) {
            return starts;
        }
        for (const auto& line : SplitLines(test::ReadFile(path))) {
            std::vector<std::string> fields;
            std::istringstream in(line);
            std::string field;
            while (std::getline(in, field, '\t')) {
                fields.push_back(field);
            }
            starts.push_back(fields);
        }
        return starts;
    };
    // Waits up to wait for count starts, then reads once more, so fewer than count come back when
    // time runs out.
    test::WaitUntil([&] { return read().size() >= count; }, wait, 100ms);
    return read();
}

std::string Road::StartParameters(int serverIndex) const {
    httplib::Client client("127.0.0.1", port_);
    // The server's answer to /devserver/start for uid demo and that index; empty text if the
    // request fails.
    auto res =
        client.Get(("/devserver/start?uid=demo&server=" + std::to_string(serverIndex)).c_str());
    return res ? res->body : std::string();
}

std::string Road::SaveScreen(const std::string& name) const {
    std::string path = home_ / (name + ".png");
    x_.SaveScreen(path);
    return path;
}

::testing::AssertionResult JournalMatches(const std::vector<std::string>& actual,
                                          const std::vector<std::string>& expected) {
    // Lengths must match. An expected entry ending in '*' then needs only its prefix, so
    // "Download*" matches "Downloading 3%"; other entries must be equal.
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i) {
        const std::string& want = expected[i];
        if (!want.empty() && want.back() == '*') {
            same = actual[i].rfind(want.substr(0, want.size() - 1), 0) == 0;
        } else {
            same = actual[i] == want;
        }
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << "journal differs (actual | expected):\n";
    for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        failure << (i < actual.size() ? actual[i] : "<none>") << "  |  "
                << (i < expected.size() ? expected[i] : "<none>") << "\n";
    }
    return failure;
}

std::vector<std::string> PathsAndKeys(const std::vector<Request>& requests) {
    std::vector<std::string> lines;
    for (const auto& r : requests) {
        std::string line = r.path;
        char separator = '?';
        // Keys only, without values: path /vvapi/x with keys a and b gives "/vvapi/x?a&b".
        for (const auto& key : r.keys()) {
            line += separator + key;
            separator = '&';
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace varkoth::e2e
