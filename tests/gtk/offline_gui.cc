// When the operator's page cannot be reached: the launcher's offline page in
// the view instead of the engine's error text, its Retry, the page coming back
// by itself once the service does, an operator's own offline page that gets
// no commands, and an update run that goes on whatever the page does.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "backends/gtk/load_failure.h"
#include "launcher_fixture.h"
#include "window/offline_page.h"

namespace varkoth::test {
namespace {

using namespace std::chrono_literals;

// Where the view is in the window, and the built-in page's Retry button.
constexpr int kViewX = 296, kViewY = 153, kViewWidth = 750;
constexpr ScreenPoint kRetryButton{671, 410};
constexpr ScreenPoint kCloseArea{969, 54};

constexpr const char* kGreenPage =
    "<body style='margin:0;background:#22aa66'><script>window.onload=function(){"
    "report('loaded:'+(window.external&&window.external.OnClose?'commands':'none'));};"
    "</script></body>";

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The engine's errors as they came from real failed loads (refused, unknown
// name, bad certificate), and the rest.
TEST(LoadFailures, EngineErrorsReadAsPlainReasons) {
    struct Case {
        GQuark domain;
        int code;
        bool stopped;
        LoadFailure failure;
    } cases[] = {
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false, LoadFailure::Refused},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, false, LoadFailure::TimedOut},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, false, LoadFailure::NoNetwork},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, false, LoadFailure::NoNetwork},
        {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, false, LoadFailure::Other},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false, LoadFailure::NotFound},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, false, LoadFailure::NotFound},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false, LoadFailure::Certificate},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, false, LoadFailure::Other},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true, LoadFailure::Other},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true,
         LoadFailure::Other},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, true, LoadFailure::Other},
    };
    for (const Case& c : cases) {
        GError* error = g_error_new_literal(c.domain, c.code, "x");
        EXPECT_EQ(IsStoppedLoad(error), c.stopped) << g_quark_to_string(c.domain) << c.code;
        if (!c.stopped) {
            EXPECT_EQ(LoadFailureOf(error), c.failure) << g_quark_to_string(c.domain) << c.code;
        }
        g_error_free(error);
    }
}

class OfflineTest : public LauncherTest {
  protected:
    // The launcher with nothing listening at its web host.
    void LaunchWithServiceDown(const std::map<std::string, std::string>& env = {}) {
        port = FreeLoopbackPort();
        ASSERT_GT(port, 0);
        host = "127.0.0.1:" + std::to_string(port);
        ASSERT_NO_FATAL_FAILURE(Launch(host, env));
    }
    std::size_t FailedLoads() const { return Count(launcher->Journal(), "-Page load failed ("); }
    bool Journaled(const std::string& line) const {
        return launcher->Journal().find("-" + line + "\n") != std::string::npos;
    }
    // The built-in offline page as drawn: a dark view with the gold button;
    // the engine's error page is black text on white.
    bool ShowsOfflinePage() const {
        ScreenPoint row = At(kViewX, kViewY + 12);
        std::vector<Pixel> pixels = x.Pixels(row.x, row.y, kViewWidth);
        if (pixels.size() != static_cast<std::size_t>(kViewWidth))
            return false;
        for (const Pixel& p : pixels)
            if (p.r > 90 || p.g > 90 || p.b > 90)
                return false;
        ScreenPoint at = At(kRetryButton.x, kRetryButton.y);
        Pixel button = x.Pixels(at.x, at.y, 1)[0];
        return button.r > 170 && button.g > 110 && button.b < 110;
    }
    bool ShowsGreenPage() const {
        ScreenPoint at = At(kViewX + 375, kViewY + 204);
        return x.Pixels(at.x, at.y, 1)[0] == Pixel{0x22, 0xaa, 0x66};
    }

    int port = 0;
    std::string host;
};

TEST_F(OfflineTest, ServiceDownShowsTheOfflinePageUntilTheServiceComesBack) {
    ASSERT_NO_FATAL_FAILURE(LaunchWithServiceDown());
    ASSERT_TRUE(WaitUntil([&] {
        return Journaled("Page load failed (refused): http://" + host + kPlatformPath);
    })) << launcher->Diagnostics();
    ASSERT_TRUE(WaitUntil([&] { return ShowsOfflinePage(); })) << "no offline page";
    std::filesystem::create_directories(VARKOTH_SHOTS_DIR);
    EXPECT_TRUE(x.SaveScreen(VARKOTH_SHOTS_DIR "/offline-page.png"));

    // The first automatic try comes 5 s after the failure, the next 10 s
    // after that: the page is back well within the limit, with its commands.
    TestSite service(port);
    ASSERT_EQ(service.port(), port);
    service.SetPage(kPlatformPath, kGreenPage);
    EXPECT_TRUE(service.WaitForReport("loaded:commands", 40s)) << launcher->Diagnostics();
    EXPECT_TRUE(WaitUntil([&] { return ShowsGreenPage(); }));
    EXPECT_TRUE(launcher->Running());
}

TEST_F(OfflineTest, RetryTriesAtOnceAndTheCloseAreaStillCloses) {
    ASSERT_NO_FATAL_FAILURE(LaunchWithServiceDown());
    // After the first automatic try the next one is 10 s away: a failure
    // sooner than that is the button's.
    ASSERT_TRUE(WaitUntil([&] { return FailedLoads() == 2; })) << launcher->Diagnostics();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(WaitUntil([&] { return ShowsOfflinePage(); })) << "no offline page";
    Click(At(kRetryButton.x, kRetryButton.y));
    EXPECT_TRUE(WaitUntil([&] { return FailedLoads() == 3; }, 4s)) << launcher->Journal();

    Click(At(kCloseArea.x, kCloseArea.y));
    EXPECT_EQ(launcher->WaitForExit(), 0);
    EXPECT_TRUE(Journaled("CLose botton")) << launcher->Journal();
}

TEST_F(OfflineTest, OperatorsOfflinePageIsFilledInAndGetsNoCommands) {
    // The page tells a site outside the operator's origins what it finds, and
    // tries to close the launcher through the command relay.
    TestSite probe;
    TempDir pages;
    std::filesystem::copy_file(VARKOTH_DATA_DIR "/icon.png", pages / "mark.png");
    WriteFile(pages / "offline.html",
              "<p id='reason'>{reason}</p><a id='retry' href='{url}'>again</a><script>"
              "function send(m){new Image().src='" +
                  probe.origin() +
                  "/report?m='+encodeURIComponent(m);}"
                  "var h=window.webkit&&window.webkit.messageHandlers;"
                  "var found=(window.external&&window.external.OnClose?'commands':'none')+':'+"
                  " (h&&h.varkothCommand?'handler':'none');"
                  "try{h&&h.varkothCommand&&h.varkothCommand.postMessage(['OnClose',''])}"
                  "catch(e){}"
                  "try{document.dispatchEvent(new CustomEvent('varkoth-command:OnClose',"
                  "{detail:''}))}catch(e){}"
                  "var mark=new Image();mark.onload=function(){send('mark')};mark.src='mark.png';"
                  "send('offline:'+found+'|'+document.getElementById('reason').textContent+'|'+"
                  " document.getElementById('retry').getAttribute('href')+'|'+location.protocol);"
                  "</script>");
    ASSERT_NO_FATAL_FAILURE(
        LaunchWithServiceDown({{"VARKOTH_OFFLINE_PAGE", pages / "offline.html"}}));
    EXPECT_TRUE(probe.WaitForReport("offline:none:none|" +
                                    std::string(FailureText(LoadFailure::Refused)) + "|http://" +
                                    host + kPlatformPath + "|file:"))
        << launcher->Diagnostics();
    EXPECT_TRUE(probe.WaitForReport("mark"));  // files beside the page are its own
    EXPECT_TRUE(launcher->Running());
    EXPECT_EQ(launcher->Journal().find("CLose"), std::string::npos);

    // On the way back the operator's page gets its commands again.
    TestSite service(port);
    service.SetPage(kPlatformPath, kGreenPage);
    EXPECT_TRUE(service.WaitForReport("loaded:commands", 40s)) << launcher->Diagnostics();
}

// A package server that sends the first half of a package at once and the
// rest only once the test releases it.
class HeldPackage {
  public:
    static constexpr std::size_t kSize = 512 * 1024;
    HeldPackage() {
        server_.http.Get(R"(/res/.*)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                kSize, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset >= kSize / 2) {
                        halfSent_ = true;
                        while (!released_)
                            std::this_thread::sleep_for(20ms);
                    }
                    std::string piece(std::min<std::size_t>(64 * 1024, kSize - offset), 'x');
                    return sink.write(piece.data(), piece.size());
                });
        });
        server_.Start();
    }
    ~HeldPackage() {
        Release();
        server_.Stop();
    }
    std::string address() const { return server_.Url("/res/"); }
    bool HalfSent() const { return halfSent_; }
    void Release() { released_ = true; }

  private:
    std::atomic<bool> halfSent_{false}, released_{false};
    LocalServer server_;
};

TEST_F(OfflineTest, APageThatFailsDuringADownloadLeavesTheUpdateRunAlone) {
    HeldPackage package;
    auto service = std::make_unique<TestSite>();
    const std::string serviceHost = service->host();
    // Fields 4 (reports), 11 (resources), 15 (version), 17 to 19 (may quit,
    // no manifest, close report not forced).
    service->SetPage(kPlatformPath,
                     "<script>var fields=['0','1','2','3','" + serviceHost +
                         "','5','6','7','8','9','10','" + package.address() +
                         "','','13','14','1.0.1','0','1','0','0'];"
                         "document.addEventListener('keydown',function(e){"
                         " if(e.key==='g')external.StartGame(fields.join('|'));"
                         " if(e.key==='n')location.href='/weiduan/selectserver.aspx?v=1';});"
                         "window.onload=function(){report('loaded');};</script>");
    ASSERT_NO_FATAL_FAILURE(Launch(serviceHost));
    ASSERT_TRUE(service->WaitForReport("loaded")) << launcher->Diagnostics();
    PressKeys(window, "g");
    ASSERT_TRUE(WaitUntil([&] { return package.HalfSent(); })) << launcher->Diagnostics();

    // The service goes down and the page's next load fails mid-download.
    service.reset();
    PressKeys(window, "n");
    const std::string failed =
        "-Page load failed (refused): http://" + serviceHost + "/weiduan/selectserver.aspx?v=1\n";
    ASSERT_TRUE(WaitUntil([&] { return launcher->Journal().find(failed) != std::string::npos; }))
        << launcher->Diagnostics();
    EXPECT_TRUE(WaitUntil([&] { return ShowsOfflinePage(); }));
    package.Release();
    ASSERT_TRUE(WaitUntil([&] {
        return launcher->Journal().find("-Download complete, begin 7z\n") != std::string::npos;
    })) << launcher->Diagnostics();
    std::string journal = launcher->Journal();
    EXPECT_LT(journal.find("-Download Start\n"), journal.find(failed));
    EXPECT_LT(journal.find(failed), journal.find("-pro over\n")) << journal;
    EXPECT_EQ(journal.find("Update run error"), std::string::npos) << journal;
}

}  // namespace
}  // namespace varkoth::test
