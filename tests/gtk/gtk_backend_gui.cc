// The GTK backends in this process: the UI funnel on the GLib main loop and
// script calls into a real WebKit page.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/gtk/gtk_ui.h"
#include "platform/gtk/web_page.h"
#include "support/fake_platform.h"
#include "test_site.h"

namespace varkoth::test {
namespace {

// Runs the main loop until done() holds (false when it never did).
bool Pump(const std::function<bool()>& done,
          std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(GtkUi, InvokeFromAWorkerRunsOnTheUiThreadAndWaits) {
    GtkUi ui;
    const auto uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    int value = 0, seenAfterInvoke = 0;
    bool threw = false;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        ui.Invoke([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
        seenAfterInvoke = value;  // Invoke returned only after the call ran
        try {
            ui.Invoke([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        finished = true;
    });
    ASSERT_TRUE(Pump([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_EQ(seenAfterInvoke, 42);
    EXPECT_TRUE(threw);

    bool direct = false;
    ui.Invoke([&] { direct = true; });  // on the UI thread: at once
    EXPECT_TRUE(direct);
}

TEST(GtkUi, TimersTickOnTheLoopAndAStartedIdReplacesTheRunningOne) {
    GtkUi ui;
    int first = 0, second = 0, once = 0, witness = 0;
    ui.StartTimer(1, 5, [&] { ++first; });
    ui.StartTimer(1, 5, [&] { ++second; });
    ui.StartTimer(2, 5, [&] {
        ++once;
        ui.StopTimer(2);  // a tick may stop its own timer
    });
    ASSERT_TRUE(Pump([&] { return second >= 3; }));
    ui.StopTimer(1);
    int stoppedAt = second;
    // A witness with the same period: had timer 1 kept running it would tick too.
    ui.StartTimer(3, 5, [&] { ++witness; });
    ASSERT_TRUE(Pump([&] { return witness >= 3; }));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, stoppedAt);
    EXPECT_EQ(once, 1);
}

TEST(WebPageScripts, ArgumentsArriveAsTheSameStrings) {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    TestSite site;
    // Posts each argument in turn; the markup names CheckRun, so no
    // fingerprint thread starts.
    site.SetPage("/p",
                 "<p>CheckRun</p><script>function f(){var a=arguments,i=0;"
                 "(function next(){if(i<a.length)fetch('/echo',{method:'POST',body:a[i++]})"
                 ".then(next);})();}</script>");
    Settings settings = Settings::From([](const char*) -> const char* { return nullptr; });
    settings.webHost = site.host();
    settings.platformPage = site.origin() + "/p";
    FakePlatform fake;
    Launcher launcher(settings, fake.Bundle());
    WebPage page;
    page.Attach(launcher, nullptr);
    GtkWidget* holder = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(holder), page.Widget());
    gtk_widget_show_all(holder);

    EXPECT_FALSE(page.CallScript("f", {"before any document"}));
    page.Navigate(site.origin() + "/p");
    ASSERT_TRUE(Pump([&] { return fake.window.shows > 0; })) << "the page never finished loading";

    const std::vector<std::string> args = {
        "0.450000",
        "quote\" apostrophe' back\\slash",
        "line\nbreak\r\ttab \xE2\x80\xA8 \xE2\x80\xA9",
        "</script><script>alert(1)</script>",
        "\"); window.external.OnClose(); (\"",
        "提示 \xF0\x9F\x98\x80",
        "",
    };
    EXPECT_TRUE(page.CallScript("f", args));
    EXPECT_TRUE(page.CallScript("noSuchFunction", {"x"}));  // harmless
    ASSERT_TRUE(Pump([&] { return site.Echoes().size() >= args.size(); }));
    EXPECT_EQ(site.Echoes(), args);
    gtk_widget_destroy(holder);
}

}  // namespace
}  // namespace varkoth::test
