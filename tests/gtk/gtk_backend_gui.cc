// The GTK backends in this process: the UI funnel on the GLib main loop and
// script calls into a real WebKit page; and this process as another program
// that drags an address onto the launcher's page.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "app/window_handler.h"
#include "backends/gtk/gtk_ui.h"
#include "backends/gtk/web_page.h"
#include "support/fake_platform.h"
#include "test_site.h"
// clang-format off
#include "launcher_fixture.h"
// clang-format on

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

bool InitGtk() {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    gdk_set_allowed_backends("x11");
    return gtk_init_check(nullptr, nullptr);
}

// A WebPage on the site's page "/p", in an off-screen window, with doubles
// for the rest of the desktop.
struct OffscreenPage {
    explicit OffscreenPage(const TestSite& site) : launcher(Settings(site), fake.Bundle()) {
        page.Attach(launcher, nullptr, events);
        holder = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(holder), page.Widget());
        gtk_widget_show_all(holder);
    }
    ~OffscreenPage() { gtk_widget_destroy(holder); }
    static varkoth::Settings Settings(const TestSite& site) {
        auto settings = varkoth::Settings::From([](const char*) -> const char* { return nullptr; });
        settings.webHost = site.host();
        settings.platformPage = site.origin() + "/p";
        return settings;
    }

    FakePlatform fake;
    Launcher launcher;
    WindowHandler events{launcher};
    WebPage page;
    GtkWidget* holder = nullptr;
};

TEST(WebPageScripts, ArgumentsArriveAsTheSameStrings) {
    ASSERT_TRUE(InitGtk()) << "no X display";
    TestSite site;
    // Posts each argument in turn; the markup names CheckRun, so no
    // fingerprint thread starts.
    site.SetPage("/p",
                 "<p>CheckRun</p><script>function f(){var a=arguments,i=0;"
                 "(function next(){if(i<a.length)fetch('/echo',{method:'POST',body:a[i++]})"
                 ".then(next);})();}</script>");
    OffscreenPage view(site);
    WebPage& page = view.page;
    EXPECT_FALSE(page.CallScript("f", {"before any document"}));
    page.Navigate(site.origin() + "/p");
    ASSERT_TRUE(Pump([&] { return view.fake.window.shows > 0; }))
        << "the page never finished loading";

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
}

TEST(WebPageDocuments, AFinishedPageWithoutCheckRunStartsAFingerprintRun) {
    ASSERT_TRUE(InitGtk()) << "no X display";
    TestSite site;
    site.SetPage("/p", "<p>an ordinary page</p>");
    OffscreenPage view(site);
    view.page.Navigate(site.origin() + "/p");
    EXPECT_TRUE(Pump([&] { return view.launcher.fingerprint.completedRuns.load() >= 1; }))
        << "no fingerprint run after the page finished";
    EXPECT_GE(view.fake.window.shows, 1);  // the finished page showed the window
}

struct DragSource {
    bool ended = false;
    bool failed = false;  // nobody took the drop
};

void OfferAddress(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    const gchar* uris[] = {"http://elsewhere.test/", nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

void DragEnded(GtkWidget*, GdkDragContext*, gpointer data) {
    static_cast<DragSource*>(data)->ended = true;
}

gboolean DragFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer data) {
    static_cast<DragSource*>(data)->failed = true;
    return FALSE;
}

TEST_F(LauncherTest, AnAddressDraggedInFromAnotherProgramIsNotDropped) {
    ASSERT_TRUE(InitGtk()) << "no X display";
    ASSERT_NO_FATAL_FAILURE(
        Start("<body style='margin:0'><script>"
              "document.addEventListener('keydown',function(e){report('key:'+e.key);});"
              "window.onload=function(){report('loaded');};</script></body>"));

    // This test program offers an address to drag, as a browser's link would.
    // A pop-up: the window manager leaves its place alone.
    GtkWidget* source = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(source), 120, 120);
    gtk_window_move(GTK_WINDOW(source), 10, 10);
    GtkWidget* handle = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(handle), gtk_label_new("http://elsewhere.test/"));
    gtk_container_add(GTK_CONTAINER(source), handle);
    gtk_drag_source_set(handle, GDK_BUTTON1_MASK, nullptr, 0,
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    gtk_drag_source_add_uri_targets(handle);
    gtk_drag_source_add_text_targets(handle);
    g_signal_connect(handle, "drag-data-get", G_CALLBACK(OfferAddress), nullptr);
    DragSource drag;
    g_signal_connect(handle, "drag-end", G_CALLBACK(DragEnded), &drag);
    g_signal_connect(handle, "drag-failed", G_CALLBACK(DragFailed), &drag);
    gtk_widget_show_all(source);
    gint sx = 0, sy = 0;
    ASSERT_TRUE(Pump([&] {
        if (!gtk_widget_get_mapped(handle))
            return false;
        gdk_window_get_origin(gtk_widget_get_window(handle), &sx, &sy);
        return sx == 10 && sy == 10;
    }));

    std::atomic<bool> moved{false};
    std::thread hand([&] {
        Drag({sx + 60, sy + 60}, At(296 + 375, 153 + 204));
        moved = true;
    });
    bool ended = Pump([&] { return drag.ended && moved.load(); });
    hand.join();
    ASSERT_TRUE(ended) << "the drag never ended";
    EXPECT_TRUE(drag.failed) << "the launcher took the drop";
    gtk_widget_destroy(source);

    PressKeys(window, "Return");  // the operator's page is still there
    EXPECT_TRUE(site.WaitForReport("key:Enter"));
}

}  // namespace
}  // namespace varkoth::test
