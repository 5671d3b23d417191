// A windowed test with the real launcher: the test's site, the launcher
// process pointed at it, and the X display. Start() serves the platform page
// and waits until the launcher shows it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "launcher_process.h"
#include "support/x_session.h"
#include "test_site.h"

namespace varkoth::test {

inline constexpr const char* kPlatformPath = "/games/zvrm/dlq/";

class LauncherTest : public ::testing::Test {
  protected:
    // Serves body as the platform page (it must report "loaded" once loaded),
    // starts the launcher and waits for its window and that report. Call it
    // as ASSERT_NO_FATAL_FAILURE(Start(...)).
    void Start(const std::string& body) {
        site.SetPage(kPlatformPath, body);
        ASSERT_NO_FATAL_FAILURE(Launch(site.host()));
        ASSERT_TRUE(site.WaitForReport("loaded"))
            << "the platform page never loaded; " << launcher->Diagnostics();
    }
    // Starts the launcher with its web host (and platform page) at host and
    // waits for its window.
    void Launch(const std::string& host, const std::map<std::string, std::string>& env = {}) {
        ASSERT_TRUE(x.ok()) << "no X display";
        launcher = std::make_unique<LauncherProcess>(host, kPlatformPath, env);
        ASSERT_GT(launcher->pid(), 0);
        window = x.WaitForWindow(launcher->pid(), "Varkoth", false);
        ASSERT_NE(window, 0u) << "the launcher showed no window; " << x.Describe() << "; "
                              << launcher->Diagnostics();
    }
    // A point of the launcher's window on the screen.
    ScreenPoint At(int wx, int wy) const {
        ScreenPoint o = x.Origin(window);
        return {o.x + wx, o.y + wy};
    }

    XSession x;
    TestSite site;
    std::unique_ptr<LauncherProcess> launcher;
    ::Window window = 0;
};

}  // namespace varkoth::test
