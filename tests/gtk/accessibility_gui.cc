// The window's painted buttons as a screen reader and the keyboard meet
// them: the launcher's accessible objects read through AT-SPI (pyatspi, by
// atspi_tree.py) on a D-Bus session of the test's own, Tab and Shift+Tab
// from the page through them and back, Enter and Space, Esc, and the screen
// reader's own click.
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "launcher_fixture.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "window/window_chrome.h"

namespace varkoth::test {
namespace {

struct Accessible {
    std::string role, name, description, states, extents, actions;
};

// A page with one control of its own: Tab leaves it on the second press.
constexpr const char* kPage =
    "<body style='margin:0;background:#22aa66'><button>page button</button>"
    "<script>window.onload=function(){report('loaded');};</script></body>";

class AccessibleLauncherTest : public LauncherTest {
  protected:
    // A session bus of the test's own; the desktop's accessibility bus (the
    // at-spi2-core launcher) is started on it when the launcher asks.
    void SetUp() override {
        ASSERT_EQ(::access(VARKOTH_SYSTEM_PYTHON, X_OK), 0)
            << "no " VARKOTH_SYSTEM_PYTHON " with pyatspi (scripts/setup.sh installs it)";
        const std::string socket = bus_ / "bus";
        ASSERT_TRUE(bus.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--address=unix:path=" + socket},
                              {{"XDG_RUNTIME_DIR", bus_.path()}}, bus_ / "bus.log"));
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(socket); }))
            << ReadFile(bus_ / "bus.log");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
    }

    void StartWithScreenReader() {
        site.SetPage(kPlatformPath, kPage);
        ASSERT_NO_FATAL_FAILURE(Launch(site.host(), {{"NO_AT_BRIDGE", "0"}}));
        ASSERT_TRUE(site.WaitForReport("loaded")) << launcher->Diagnostics();
    }

    // The launcher's objects as the screen reader reads them (none while the
    // registry does not know it yet).
    std::vector<Accessible> Tree() {
        CommandResult run = RunCommand(
            {VARKOTH_SYSTEM_PYTHON, VARKOTH_ATSPI_TREE, std::to_string(launcher->pid())});
        last_ = run.output;
        std::vector<Accessible> tree;
        std::istringstream in(run.output);
        for (std::string text; std::getline(in, text);) {
            std::istringstream fields(text);
            std::string depth;
            Accessible a;
            std::getline(fields, depth, '\t');
            for (std::string* field :
                 {&a.role, &a.name, &a.description, &a.states, &a.extents, &a.actions})
                std::getline(fields, *field, '\t');
            tree.push_back(a);
        }
        return tree;
    }

    // The name of the focused painted button ("" when the focus is elsewhere).
    std::string Focused() {
        for (const Accessible& a : Tree())
            if (("," + a.states + ",").find(",focused,") != std::string::npos)
                for (const ChromeButton& button : kChromeButtons)
                    if (a.name == button.name)
                        return a.name;
        return "";
    }

    // Presses keys in the window and waits until the focus is on name.
    bool PressAndFocus(const std::string& keys, std::string_view name) {
        PressKeys(window, keys);
        return WaitUntil([&] { return Focused() == name; });
    }

    TempDir bus_;
    ChildProcess bus;
    std::string last_;  // the last tree read, for a failing test's report
};

TEST_F(AccessibleLauncherTest, PaintedButtonsAreNamedFocusableAfterThePageAndPressedByKeys) {
    ASSERT_NO_FATAL_FAILURE(StartWithScreenReader());
    std::vector<Accessible> tree;
    ASSERT_TRUE(WaitUntil([&] {
        tree = Tree();
        return std::any_of(tree.begin(), tree.end(), [](const Accessible& a) {
            return a.role == "frame" && a.name == "Varkoth";
        });
    })) << "the screen reader never saw the launcher's window: "
        << last_;
    const ScreenPoint o = x.Origin(window);
    for (const ChromeButton& button : kChromeButtons) {
        auto it = std::find_if(tree.begin(), tree.end(),
                               [&](const Accessible& a) { return a.name == button.name; });
        ASSERT_NE(it, tree.end()) << button.name << " is missing:\n" << last_;
        EXPECT_EQ(it->role, button.role == ChromeRole::kLink ? "link" : "push button");
        EXPECT_EQ(it->description, button.description);
        for (const char* state : {"focusable", "showing", "visible", "sensitive"})
            EXPECT_NE(("," + it->states + ",").find(std::string(",") + state + ","),
                      std::string::npos)
                << button.name << " is not " << state << ": " << it->states;
        EXPECT_EQ(it->extents, std::to_string(o.x + button.area.x) + "," +
                                   std::to_string(o.y + button.area.y) + "," +
                                   std::to_string(button.area.width) + "," +
                                   std::to_string(button.area.height))
            << button.name;
        EXPECT_EQ(it->actions, "click") << button.name;
    }

    // Tab: the page's own control, then out of the page to the buttons in
    // their order, then back into the page; Shift+Tab back through the
    // page's control to the last button.
    EXPECT_EQ(Focused(), "");
    ASSERT_TRUE(PressAndFocus("Tab Tab", kChromeButtons[0].name)) << last_;
    for (std::size_t i = 1; i < std::size(kChromeButtons); ++i)
        ASSERT_TRUE(PressAndFocus("Tab", kChromeButtons[i].name)) << i << ":\n" << last_;
    ASSERT_TRUE(PressAndFocus("Tab", "")) << "Tab after the last button stayed:\n" << last_;
    ASSERT_TRUE(PressAndFocus("shift+Tab shift+Tab", "关闭")) << last_;

    // Esc on a button does nothing; Space on the cache button asks first.
    PressKeys(window, "Escape");
    ASSERT_TRUE(PressAndFocus("shift+Tab shift+Tab", "清除缓存")) << last_;
    EXPECT_TRUE(launcher->Running());
    PressKeys(window, "space");
    ::Window ask = x.WaitForWindow(launcher->pid(), "提示", true);
    ASSERT_NE(ask, 0u) << "Space on the cache button asked nothing";
    PressKeys(ask, "Escape");
    ASSERT_TRUE(x.WaitUntilGone(launcher->pid(), ask));

    // The screen reader's click on a link, then Enter on another.
    EXPECT_EQ(RunCommand({VARKOTH_SYSTEM_PYTHON, VARKOTH_ATSPI_TREE,
                          std::to_string(launcher->pid()), "do", "论坛", "click"})
                  .exitCode,
              0);
    ASSERT_TRUE(WaitUntil([&] { return launcher->BrowserAddresses().size() == 1; }));
    ASSERT_TRUE(PressAndFocus("shift+Tab shift+Tab shift+Tab shift+Tab", "官方网站")) << last_;
    PressKeys(window, "Return");
    ASSERT_TRUE(WaitUntil([&] { return launcher->BrowserAddresses().size() == 2; }));
    const std::vector<std::string> opened = launcher->BrowserAddresses();
    EXPECT_EQ(opened[0].rfind(site.origin() + "/weiduan/link.aspx?kinds=2&", 0), 0u) << opened[0];
    EXPECT_EQ(opened[1].rfind(site.origin() + "/weiduan/link.aspx?kinds=1&", 0), 0u) << opened[1];

    // Enter on the close button is the close button's click.
    ASSERT_TRUE(PressAndFocus("Tab Tab Tab Tab Tab Tab", "关闭")) << last_;
    PressKeys(window, "Return");
    EXPECT_EQ(launcher->WaitForExit(), 0);
    EXPECT_NE(launcher->Journal().find("-CLose botton\n"), std::string::npos)
        << launcher->Journal();
}

}  // namespace
}  // namespace varkoth::test
