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
#include <thread>

#include "backends/x11/x11_game_windows.h"
#include "hall/hall_exports.h"
#include "hall/hall_link.h"
#include "hall/hall_sim_process.h"
#include "support/temp_dir.h"

// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace varkoth {
namespace {

namespace fs = std::filesystem;

class Desktop {
  public:
    Desktop() : display_(XOpenDisplay(nullptr)) {}
    ~Desktop() {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    Display* display() const { return display_; }

    ::Window Property(::Window window, const char* name) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        ::Window value = None;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data != nullptr && count == 1 && format == 32)
            value = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr)
            XFree(data);
        return value;
    }
    ::Window Active() { return Property(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW"); }

    // Waits (bounded) until `done` holds.
    template <typename Done>
    bool WaitUntil(Done done) {
        auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    ::Window OpenWindow(const char* title, int x) {
        ::Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, 50, 300,
                                              200, 0, 0, 0xffffff);
        XClassHint hint{const_cast<char*>("unity"), const_cast<char*>("UnityWndClass")};
        XSetClassHint(display_, window, &hint);
        XWMHints wmHints{};
        wmHints.flags = InputHint;
        wmHints.input = True;
        XSetWMHints(display_, window, &wmHints);
        XStoreName(display_, window, title);
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title),
                        static_cast<int>(std::string(title).size()));
        XMapWindow(display_, window);
        XFlush(display_);
        return window;
    }

  private:
    Display* display_;
};

TEST(HallWindow, TypeFourMakesTheGameWindowActive) {
    Desktop desk;
    ASSERT_NE(desk.display(), nullptr) << "no display";
    ASSERT_TRUE(desk.WaitUntil([&] {
        return desk.Property(DefaultRootWindow(desk.display()), "_NET_SUPPORTING_WM_CHECK") != None;
    })) << "no window manager";

    ::Window game = desk.OpenWindow("Varkoth", 50);
    ::Window other = desk.OpenWindow("Other window", 400);
    X11GameWindows windows;
    RegisterProcessGameWindows(windows);  // as the program does before the page loads
    ASSERT_TRUE(desk.WaitUntil([&] {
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
    ASSERT_TRUE(desk.WaitUntil([&] {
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
    EXPECT_TRUE(desk.WaitUntil([&] { return desk.Active() == game; }));
    EXPECT_EQ(desk.Active(), game);
    EXPECT_NE(desk.Active(), other);
    ASSERT_TRUE(test::WaitForFileText(dir / "patcherinfo.log", "OnReceiveMsg:4\n"));
    std::string log = test::FileText(dir / "patcherinfo.log");
    EXPECT_NE(log.find("\nVarkoth\n"), std::string::npos) << log;

    // A message of another type leaves the active window alone.
    ASSERT_TRUE(desk.WaitUntil([&] {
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
