// varkoth-crash-road: one update run of the launcher, as the page's StartGame
// starts it, in a process of its own so a test may kill it anywhere. The
// window, the page and the dialogs are doubles (every question is answered
// Cancel); downloads, the unpacker, the folders and the journal are real. The
// game is not started: its start is recorded with the files of the folder it
// would start in. Settings come from the environment as for the launcher.
//
//   varkoth-crash-road --report FILE --version V --res1 ADDR --res2 ADDR --report-host HOST
//
// The report gets one line per event, tab-separated: "ask <text>" for each
// question, "start <folder>" then "file <relative path> <md5>" for each file
// there at the game's start, "trail <journal trail>" and "exit <code>" when the
// launcher ends (the close routine), "end" when the run ended without it.
#include <getopt.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/launcher.h"
#include "platform/clock.h"
#include "platform/file_digest.h"
#include "support/fake_platform.h"
#include "update/run/update_run.h"

namespace {

namespace fs = std::filesystem;
using namespace varkoth;

class Report {
  public:
    explicit Report(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {}
    void Line(const std::string& kind, const std::string& text) {
        std::lock_guard lock(mutex_);
        if (file_ == nullptr)
            return;
        std::fprintf(file_, "%s\t%s\n", kind.c_str(), text.c_str());
        std::fflush(file_);
    }

  private:
    std::mutex mutex_;
    std::FILE* file_;
};

class RecordingDialogs final : public Dialogs {
  public:
    explicit RecordingDialogs(Report& report) : report_(report) {}
    Answer AskOkCancel(const std::string& text, const std::string&) override {
        report_.Line("ask", text);
        return Answer::Cancel;
    }
    void Tell(const std::string& text, const std::string&) override { report_.Line("tell", text); }

  private:
    Report& report_;
};

// No other process runs; a start records the folder's files; the end of the
// launcher is the end of this process.
class RecordingProcesses final : public Processes {
  public:
    RecordingProcesses(Report& report, const Launcher*& launcher)
        : report_(report), launcher_(launcher) {}
    std::vector<ProcessEntry> List() override { return {}; }
    bool Kill(int) override { return true; }
    bool SpawnDetached(const std::vector<std::string>&, const std::string& cwd) override {
        Started(cwd);
        return true;
    }
    int SpawnAndWait(const std::vector<std::string>&, const std::string& cwd) override {
        Started(cwd);
        return 0;
    }
    [[noreturn]] void Exit(int code) override {
        if (launcher_ != nullptr)
            report_.Line("trail", launcher_->ctx.journalTrail.get());
        report_.Line("exit", std::to_string(code));
        std::_Exit(code);
    }

  private:
    void Started(const std::string& cwd) {
        report_.Line("start", cwd);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(cwd, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file())
                report_.Line("file", fs::relative(it->path(), cwd).string() + "\t" +
                                         FileMd5(it->path().string()));
        }
    }

    Report& report_;
    const Launcher*& launcher_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string reportPath, version, res1, res2, reportHost;
    static const option kOptions[] = {{"report", required_argument, nullptr, 'r'},
                                      {"version", required_argument, nullptr, 'v'},
                                      {"res1", required_argument, nullptr, '1'},
                                      {"res2", required_argument, nullptr, '2'},
                                      {"report-host", required_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        switch (c) {
            case 'r':
                reportPath = optarg;
                break;
            case 'v':
                version = optarg;
                break;
            case '1':
                res1 = optarg;
                break;
            case '2':
                res2 = optarg;
                break;
            case 'h':
                reportHost = optarg;
                break;
            default:
                return 2;
        }
    }
    if (reportPath.empty() || version.empty() || res1.empty()) {
        std::fputs(
            "usage: varkoth-crash-road --report FILE --version V --res1 ADDR "
            "[--res2 ADDR] [--report-host HOST]\n",
            stderr);
        return 2;
    }
    Report report(reportPath);
    const Launcher* current = nullptr;
    SystemClock clock;
    test::InlineUi ui;
    test::FakeWindow window;
    test::FakePage page;
    RecordingDialogs dialogs(report);
    test::FakeShell shell;
    RecordingProcesses processes(report, current);
    Launcher launcher(Settings::FromEnvironment(),
                      Platform{clock, ui, window, page, dialogs, shell, processes});
    current = &launcher;
    LauncherContext& ctx = launcher.ctx;
    ctx.AssignStartupValues();
    ctx.gameVersion = version;
    ctx.resHost1 = res1;
    ctx.resHost2 = res2.empty() ? res1 : res2;
    ctx.uid = "u1";
    ctx.reportHost = reportHost.empty() ? ctx.reportHost.get() : reportHost;
    ctx.startParam = "-server 7";
    ctx.closeForced = "1";
    ctx.use64 = "2";
    ctx.sysSuffix = "_64";
    StartUpdateRun(launcher);
    launcher.run.JoinAll();
    report.Line("trail", ctx.journalTrail.get());
    report.Line("end", "");
    return 0;
}
