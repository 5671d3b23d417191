// The operator's page in the launcher's view: window.external and its
// commands, the progress texts the page receives, message boxes answered
// through the keyboard, alerts under the launcher's caption, pages or frames
// of other origins that get no commands, and the sign-in cookie kept between
// starts.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/forward_proxy.h"
// clang-format off
#include "launcher_fixture.h"
// clang-format on

namespace varkoth::test {
namespace {

namespace fs = std::filesystem;

// The search restarts one character past each hit, so overlapping matches count: "aa" in "aaa"
// counts 2.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The launcher's child whose kernel name starts with prefix (0 when none).
pid_t ChildNamed(pid_t parent, const std::string& prefix) {
    // Every process's /proc/<pid>/stat is read to find the given parent's children, and the first
    // match in directory order wins.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string pid = entry.path().filename();
        // Only the numeric entries of /proc are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The name sits in parentheses and may itself hold spaces or ')', so the closing
        // parenthesis is searched from the end.
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string name = stat.substr(open + 1, close - open - 1);
        // After ")" come a space, the one-letter state and a space, so close + 4 is where the
        // parent's pid begins.
        int ppid = std::atoi(stat.c_str() + close + 4);  // ") S <ppid>"
        // This is a prefix test, because the kernel's process name is cut to a fixed length and a
        // long name like the web process's does not appear whole.
        if (ppid == parent && name.rfind(prefix, 0) == 0)
            return static_cast<pid_t>(std::atoi(stat.c_str()));
    }
    return 0;
}

// Kills the web engine's child process and expects a failure box. Answering the box must end the
// launcher with status 0.
TEST_F(LauncherTest, AGoneWebProcessEndsTheLauncherAfterTheFailureBox) {
    ASSERT_NO_FATAL_FAILURE(Start("<script>window.onload=function(){report('loaded');};</script>"));
    pid_t web = ChildNamed(launcher->pid(), "WebKitWebProc");
    ASSERT_GT(web, 0) << "no web process";
    ::kill(web, SIGKILL);
    ::Window box = x.WaitForWindow(launcher->pid(), "Varkoth", true);
    ASSERT_NE(box, 0u) << "no failure box";
    EXPECT_TRUE(launcher->Running());
    PressKeys(box, "Return");
    EXPECT_EQ(launcher->WaitForExit(), 0);
    // The close routine journals lines holding "CLose", so their absence shows the exit came by
    // another path.
    EXPECT_EQ(launcher->Journal().find("CLose"), std::string::npos);  // no close routine
}

// Presses 'g' so the page calls several commands in a row, then checks their effects on the window
// and in the journal.
TEST_F(LauncherTest, OperatorPageCommandsReachTheLauncher) {
    // Field 17 travels to the journal as it is, whatever it holds.
    const std::string tricky = R"JS('"\'\\<\/script>\u2028x')JS";
    const std::string host = site.host();
    ASSERT_NO_FATAL_FAILURE(
        Start("<script>"
              "var fields=['0','1','2','3','" +
              host + "','5','6','7','8','9','10','http://" + host +
              "/res/','','13','14','2.0','0'," + tricky +
              ",'1','0'];"
              "document.addEventListener('keydown',function(e){"
              " if(e.key==='g'){external.MoveWnd('10|-5');external.SetVersion('9.9');"
              "  external.StartGame(fields.join('|'));external.StartGame('a|b|c');"
              "  external.MoveWnd('1|1');external.OnSmall();}});"
              "window.onload=function(){report('keys:'+Object.keys(window.external).join(','));"
              "report('loaded');};</script>"));
    // Checks both the command names and their order as the page enumerates window.external.
    EXPECT_TRUE(
        site.WaitForReport("keys:WobbleWnd,OnSmall,OnClose,fnEnterGame,StartGame,MoveWnd,"
                           "SetVersion,OpenURL,clearCache,selectserver"));
    ScreenPoint start = x.Origin(window);
    PressKeys(window, "g");
    // The two MoveWnd calls, '10|-5' and then '1|1', add up, so the window ends 11 right and 4 up
    // from where it started.
    ASSERT_TRUE(WaitUntil([&] {
        return x.Origin(window) == ScreenPoint{start.x + 11, start.y - 4};
    })) << "MoveWnd did not move the window";
    std::string journal = launcher->Journal();
    // StartGame runs twice, but only the call with the full field list journals a start; the
    // 'a|b|c' call does not.
    EXPECT_EQ(Count(journal, "-Start game\n"), 1u) << journal;
    // The version comes from field 15 ('2.0'), not from the earlier SetVersion('9.9'). The rest is
    // the value of the JavaScript literal in field 17, written as C++ escapes.
    EXPECT_NE(journal.find("-Ready to Update, Ver:2.0 canquit: \"'\\</script>\xE2\x80\xA8x\n"),
              std::string::npos)
        << journal;
    // OnSmall is the last call, so minimising is checked only after the move.
    EXPECT_TRUE(WaitUntil([&] { return x.IsIconic(window); })) << "OnSmall did not minimise";
}

// The standard proxy variables reach the web view too: the operator's page
// arrives through the proxy they name.
TEST_F(LauncherTest, TheViewGoesThroughTheProxyOfTheStandardVariables) {
    // The proxy records the request line of each request it forwards.
    ForwardProxy proxy;
    site.SetPage(kPlatformPath, "<script>window.onload=function(){report('loaded');};</script>");
    // The lower-case http_proxy variable is passed only through the launcher's environment.
    ASSERT_NO_FATAL_FAILURE(Launch(site.host(), {{"http_proxy", proxy.Url()}}));
    ASSERT_TRUE(site.WaitForReport("loaded")) << launcher->Diagnostics();
    const auto requests = proxy.Requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(),
                        "GET http://" + site.host() + kPlatformPath + " HTTP/1.1"),
              requests.end())
        << ::testing::PrintToString(requests);
}

// The operator's sign-in cookie comes back with the next start's first
// request, kept in folders of the user's alone.
TEST_F(LauncherTest, TheSignInCookieIsSentAgainAtTheNextStart) {
    // Max-Age makes the cookie persistent, so it must outlive the first launcher process.
    site.SetPage(kPlatformPath, "<script>window.onload=function(){report('loaded');};</script>",
                 {{"Set-Cookie", "sid=s3cr3t; Max-Age=86400; Path=/; HttpOnly"}});
    ASSERT_NO_FATAL_FAILURE(Launch(site.host()));
    ASSERT_TRUE(site.WaitForReport("loaded")) << launcher->Diagnostics();
    // A normal window close, which must end the launcher with status 0 before the second start.
    x.RequestClose(window);
    ASSERT_EQ(launcher->WaitForExit(), 0);
    const std::vector<std::string> kept = {"data/varkoth-launcher", "data/varkoth-launcher/web",
                                           "cache/varkoth-launcher", "cache/varkoth-launcher/web"};
    // Keeps the permission and special bits only. A missing folder gives 0, so it fails the 0700
    // check.
    auto mode = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    for (const std::string& folder : kept)
        EXPECT_EQ(mode(launcher->dir() / folder), 0700u) << folder;
    // A folder made wider by someone else is narrowed again.
    ::chmod((launcher->dir() / kept[0]).c_str(), 0755);

    // Moving the first launcher out keeps its temporary folder alive for the second start.
    std::unique_ptr<LauncherProcess> first = std::move(launcher);
    // These overrides replace the new folder's XDG defaults, so the second launcher uses the first
    // one's stored data and cache.
    ASSERT_NO_FATAL_FAILURE(Launch(site.host(), {{"XDG_DATA_HOME", first->dir() / "data"},
                                                 {"XDG_CACHE_HOME", first->dir() / "cache"}}));
    // Each start's page reports "loaded" once, so two reports mean the second page has loaded.
    ASSERT_TRUE(site.WaitFor([](const std::vector<std::string>& reports) {
        return std::count(reports.begin(), reports.end(), "loaded") == 2;
    })) << launcher->Diagnostics();
    // One entry per page request: "" for the first start, which had no cookie yet, then the stored
    // cookie.
    EXPECT_EQ(site.CookiesSent(kPlatformPath), (std::vector<std::string>{"", "sid=s3cr3t"}));
    // The 0755 set earlier must have been narrowed back to 0700 by the second start.
    EXPECT_EQ(mode(first->dir() / kept[0]), 0700u);
}

// The cache clearing is asked twice: first from the page's clearCache, cancelled with Escape, then
// from the window's cache area, confirmed with Return. It then expects the files gone and the page
// sent its six progress values in order.
TEST_F(LauncherTest, CacheClearingAnsweredCancelThenOkSendsTheProgressTexts) {
    // The user's name builds the paths inside the Wine prefix.
    const std::string user = getpwuid(getuid())->pw_name;
    // Each report waits for the one before it, so the server receives them in the order of the
    // calls.
    ASSERT_NO_FATAL_FAILURE(Start(
        "<script>var sent=Promise.resolve();"  // reports leave in the order of the calls
        "function progressvalue1(v){sent=sent.then(function(){return report('progress:'+v);});}"
        "document.addEventListener('keydown',function(e){if(e.key==='c')external.clearCache();});"
        "window.onload=function(){report('loaded');};</script>"));
    const std::string game = launcher->installDir() + "/GAME/ZVRM.exe";
    const std::string unity = launcher->dir() / ("wine/drive_c/users/" + user +
                                                 "/AppData/LocalLow/mirendalgame/cache.bin");
    WriteFile(game, "MZ");
    WriteFile(unity, "x");
    // The engine's per-user base folder; its "Low" sibling holds the caches.
    fs::create_directories(launcher->dir() / ("wine/drive_c/users/" + user + "/AppData/Local"));

    PressKeys(window, "c");  // the page's command
    ::Window ask = x.WaitForWindow(launcher->pid(), "提示", true);
    ASSERT_NE(ask, 0u) << "no confirmation";
    // Escape answers the confirmation as a cancel, so nothing may be deleted and the launcher
    // keeps running.
    PressKeys(ask, "Escape");
    ASSERT_TRUE(x.WaitUntilGone(launcher->pid(), ask));
    EXPECT_TRUE(fs::exists(game));
    EXPECT_TRUE(launcher->Running());

    Click(At(1070, 115));  // the cache area
    ask = x.WaitForWindow(launcher->pid(), "提示", true);
    ASSERT_NE(ask, 0u) << "no confirmation";
    // Return confirms, and the clearing runs before the completion box appears.
    PressKeys(ask, "Return");
    ASSERT_TRUE(x.WaitUntilGone(launcher->pid(), ask));
    ::Window done = x.WaitForWindow(launcher->pid(), "提示", true);
    ASSERT_NE(done, 0u) << "no completion message";
    EXPECT_FALSE(fs::exists(game)) << launcher->Journal();
    // The cache file's whole folder is removed, not just the file.
    EXPECT_FALSE(fs::exists(fs::path(unity).parent_path()));
    // Waits for at least six progress reports before comparing, so the check does not race with
    // reports still in flight.
    ASSERT_TRUE(site.WaitFor([](const std::vector<std::string>& r) {
        return std::count_if(r.begin(), r.end(), [](const std::string& s) {
                   return s.rfind("progress:", 0) == 0;
               }) >= 6;
    }));
    std::vector<std::string> progress;
    for (const std::string& r : site.Reports())
        if (r.rfind("progress:", 0) == 0)
            progress.push_back(r);
    EXPECT_EQ(progress, (std::vector<std::string>{"progress:0.2", "progress:0.3", "progress:0.4",
                                                  "progress:0.6", "progress:0.8", "progress:1"}));
    // Answering the completion box ends the launcher, and the journal names ClearCache as the
    // reason.
    PressKeys(done, "Return");
    EXPECT_EQ(launcher->WaitForExit(), 0);
    EXPECT_NE(launcher->Journal().find("-CLose ClearCache\n"), std::string::npos);
}

// One page runs the same probe in several places: a foreign frame, a foreign top-level page and
// same-origin pages. Only the operator's origin may find commands, and a foreign attempt to close
// must fail, so the launcher stays up until 'q'.
TEST_F(LauncherTest, AlertsCarryTheCaptionAndOtherOriginsGetNoCommands) {
    TestSite foreign;
    // What a page of another origin can find, and its tries to close the launcher.
    const std::string probe =
        "var h=window.webkit&&window.webkit.messageHandlers;"
        "var found=(window.external&&window.external.OnClose?'commands':'none')+':'+"
        " (h&&h.varkothCommand?'handler':'none');"
        "try{h&&h.varkothCommand&&h.varkothCommand.postMessage(['OnClose',''])}catch(e){}"
        "try{document.dispatchEvent(new CustomEvent('varkoth-command:OnClose',{detail:''}))}"
        "catch(e){}";
    // A cross-origin frame cannot reach parent.document, so the dispatch throws and
    // "parent-blocked" is recorded. parent.external.OnClose also throws, so "parent-called" never
    // appears.
    foreign.SetPage(
        "/frame", "<script>" + probe +
                      "try{parent.document.dispatchEvent(new CustomEvent('varkoth-command:OnClose',"
                      "{detail:''}));found+=':parent-reached'}catch(e){found+=':parent-blocked'}"
                      "try{parent.external.OnClose();found+=':parent-called'}catch(e){}"
                      "report('frame:'+found);parent.postMessage('frame-done','*');</script>");
    // After reporting, the foreign top-level page navigates back to the operator's /back page.
    foreign.SetPage("/top", "<script>" + probe +
                                "report('top:'+found).finally(function(){location.href='" +
                                site.origin() + "/back';});</script>");
    // /back checks that commands return after the foreign page and gives the test a real OnClose
    // on 'q'.
    site.SetPage("/back",
                 "<script>report('back:'+(window.external.OnClose?'commands':'none'));"
                 "document.addEventListener('keydown',function(e){"
                 "if(e.key==='q')external.OnClose();});</script>");
    // A frame of the operator's own origin, which must get commands.
    site.SetPage("/inner",
                 "<script>report('inner:'+(window.external.OnClose?'commands':'none'))"
                 "</script>");
    // The alert comes once the page has loaded and the foreign frame has tried.
    ASSERT_NO_FATAL_FAILURE(Start(
        "<iframe src='/inner'></iframe><iframe src='" + foreign.origin() +
        "/frame'></iframe><script>var frameDone=false,loaded=false,started=false;"
        "function go(){if(!frameDone||!loaded||started)return;started=true;"
        " alert('hello');report('alerted').finally(function(){location.href='" +
        foreign.origin() +
        "/top';});}"
        "window.addEventListener('message',function(e){"
        " if(e.data==='frame-done'){frameDone=true;go();}});"
        "window.onload=function(){report('loaded');loaded=true;setTimeout(go,0);};</script>"));

    ::Window alert = x.WaitForWindow(launcher->pid(), "Varkoth", true);
    // The page's alert must come up under the launcher's caption. Answering it lets go() report
    // and navigate to the foreign page.
    ASSERT_NE(alert, 0u) << "no alert under the launcher's caption";
    PressKeys(alert, "Return");
    ASSERT_TRUE(site.WaitForReport("alerted"));
    // Reaching /back means the foreign top page has already run its probe.
    ASSERT_TRUE(site.WaitForReport("back:commands"));
    EXPECT_TRUE(site.WaitForReport("inner:commands"));  // a frame of the operator's origin
    // The full expected text shows the frame found neither commands nor the handler and was
    // blocked from the parent.
    EXPECT_TRUE(foreign.WaitForReport("frame:none:none:parent-blocked"));
    EXPECT_TRUE(foreign.WaitForReport("top:none:none"));
    // The foreign tries came before the way back: had one worked, the
    // launcher would be gone.
    EXPECT_TRUE(launcher->Running());
    // Journal lines from the close routine hold "CLose". Their absence shows no foreign attempt
    // closed the launcher.
    EXPECT_EQ(launcher->Journal().find("CLose"), std::string::npos);

    // Only the operator's own page closes the launcher, with OnClose journaled as the reason.
    PressKeys(window, "q");
    EXPECT_EQ(launcher->WaitForExit(), 0);
    EXPECT_NE(launcher->Journal().find("-CLose OnClose\n"), std::string::npos);
}

}  // namespace
}  // namespace varkoth::test
