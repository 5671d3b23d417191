// Under Xvfb with openbox (run_windowed.sh): two windows of class
// "UnityWndClass", one titled "Varkoth", one not. A type-4 message from the
// hall simulator, through the launcher's exports and the substitute message
// library, makes the "Varkoth" window the active one and not the other.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "backends/x11/x11_game_windows.h"
#include "hall/hall_exports.h"
#include "hall/hall_link.h"
#include "hall/hall_sim_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/x_session.h"

// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

::Window OpenWindow(Display* display, const char* title, int x) {
    ::Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, 50, 300, 200, 0, 0, 0xffffff);
    XClassHint hint{const_cast<char*>("unity"), const_cast<char*>("UnityWndClass")};
    XSetClassHint(display, window, &hint);
    XWMHints wmHints{};
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(display, window, &wmHints);
    XStoreName(display, window, title);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::string(title).size()));
    XMapWindow(display, window);
    XFlush(display);
    return window;
}

TEST(HallWindow, TypeFourMakesTheGameWindowActive) {
    test::XSession desk;
    ASSERT_TRUE(desk.ok()) << "no display";
    ASSERT_TRUE(WaitUntil([&] { return desk.Managed(); })) << "no window manager";

    ::Window game = OpenWindow(desk.display(), "Varkoth", 50);
    ::Window other = OpenWindow(desk.display(), "Other window", 400);
    X11GameWindows windows;
    RegisterProcessGameWindows(windows);  // as the program does before the page loads
    ASSERT_TRUE(WaitUntil([&] {
        // A window manager still starting may drop a map request: ask again.
        XMapWindow(desk.display(), game);
        XMapWindow(desk.display(), other);
        XFlush(desk.display());
        auto list = windows.List();
        return std::count_if(list.begin(), list.end(), [&](const TopLevelWindow& w) {
                   return w.id == game || w.id == other;
               }) == 2;
    }));
    // The other window is the active one before the hall asks.
    ASSERT_TRUE(WaitUntil([&] {
        windows.Activate(other);
        return desk.Active() == other;
    }));

    test::TempDir dir;
    fs::copy_file(std::string(VARKOTH_BIN_DIR) + "/VVGameProcMsgHelper.so",
                  dir / "VVGameProcMsgHelper.so");
    ::setenv("VARKOTH_HALL_SOCKET", (dir / "hall.sock").c_str(), 1);
    ::setenv("VARKOTH_INSTALL_ROOTS", dir.path().c_str(), 1);
    fs::current_path(dir.path());
    test::SimProcess sim(dir / "hall.sock");  // sends type 4 when the launcher connects
    ASSERT_TRUE(sim.listening());

    ASSERT_EQ(InitVVHallHelper("windowed"), 1);
    EXPECT_EQ(sim.WaitForLine("sent"), "sent type 4 (0 bytes)");
    EXPECT_TRUE(WaitUntil([&] { return desk.Active() == game; }));
    EXPECT_EQ(desk.Active(), game);
    EXPECT_NE(desk.Active(), other);
    ASSERT_TRUE(test::WaitForFileText(dir / "patcherinfo.log", "OnReceiveMsg:4\n"));
    std::string log = test::ReadFile(dir / "patcherinfo.log");
    EXPECT_NE(log.find("\nVarkoth\n"), std::string::npos) << log;

    // A message of another type leaves the active window alone.
    ASSERT_TRUE(WaitUntil([&] {
        windows.Activate(other);
        return desk.Active() == other;
    }));
    sim.Command("3");
    ASSERT_TRUE(test::WaitForFileText(dir / "patcherinfo.log", "OnReceiveMsg:3\n"));
    EXPECT_EQ(desk.Active(), other);

    Disconnect();
    CleanUp();
}

}  // namespace
}  // namespace varkoth
