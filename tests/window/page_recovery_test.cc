/*
 * Checks PageRecovery, which replaces a failed load of the platform page or a server list with an
 * offline page and tries that address again on a doubling schedule. The fake platform records
 * navigations and timers, and RecoveryTest starts a full launcher on a temporary install root.
 * LoadFailed, LoadStarted, LoadStopped, PageLoaded and NetworkBack report a page's load events,
 * and Tick stands for the retry timer firing.
 */
#include "window/page_recovery.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/startup.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

using test::FakePlatform;
using test::TempDir;

constexpr const char* kPlatformPage = "http://pf.example/games/zvrm/dlq/";
constexpr const char* kServerList =
    "http://web.example:81/weiduan/selectserver.aspx?v=7.0.16&t=1&dt=pf=9w&a=b";

TEST(PageRecovery, RetryScheduleDoublesUpToTwoMinutes) {
    // The delay after n failures is 5 seconds for 0 and 1, then doubles through 10, 20, 40 and 80,
    // and stays at 120 from 6 on, even for a million failures.
    const int expected[] = {5, 5, 10, 20, 40, 80, 120, 120};
    for (int failures = 0; failures < 8; ++failures)
        EXPECT_EQ(RetryDelaySeconds(failures), expected[failures]) << failures;
    EXPECT_EQ(RetryDelaySeconds(1000000), 120);
}

TEST(PageRecovery, OnlyThePlatformPageAndTheServerListsAreRetried) {
    // The platform page counts with any query, host case or explicit port 80. A server list is
    // selectserver.aspx under any first path segment on the web host with its port. Another path,
    // scheme, host or port does not count.
    Settings s = Settings::From([](const char*) -> const char* { return nullptr; });
    s.webHost = "web.example:81";
    s.platformPage = kPlatformPage;
    LauncherContext ctx(s);
    struct Case {
        const char* address;
        bool retried;
    } cases[] = {
        {kPlatformPage, true},
        {"http://PF.example:80/games/zvrm/dlq/?from=menu", true},
        {kServerList, true},
        {"http://web.example:81/9W/selectserver.aspx?v=7.0.16&openid=u", true},
        {"http://pf.example/games/zvrm/dlq", false},    // another path
        {"https://pf.example/games/zvrm/dlq/", false},  // another origin
        {"http://web.example/weiduan/selectserver.aspx", false},
        {"http://pf.example/weiduan/selectserver.aspx", false},  // not the web host
        {"http://web.example:81/weiduan/link.aspx?kinds=1", false},
        {"http://news.example/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRetriedPage(ctx, c.address), c.retried) << c.address;
}

class RecoveryTest : public ::testing::Test {
  protected:
    // Each test starts with no operator offline page, so the built-in one serves.
    void SetUp() override { Start(""); }
    void Start(const std::string& offlinePage) {
        Settings s = Settings::From([](const char*) -> const char* { return nullptr; });
        s.webHost = "web.example:81";
        s.platformPage = kPlatformPage;
        s.installRoots = {root.path()};
        s.offlinePage = offlinePage;
        // The old recovery goes before the launcher it was built from is replaced.
        recovery.reset();
        launcher = std::make_unique<Launcher>(s, fake.Bundle());
        RunStartup(*launcher, "", true);
        recovery = std::make_unique<PageRecovery>(*launcher);
    }
    bool Armed() const { return fake.ui.HasTimer(kPageRetryTimerId); }
    std::string Journal() const { return test::ReadFile(root / "ZVRM/ZVRM_log.txt"); }
    // The automatic try: the timer's tick.
    void Tick() { ASSERT_TRUE(fake.ui.Tick(kPageRetryTimerId)); }

    TempDir root;
    FakePlatform fake;
    std::unique_ptr<Launcher> launcher;
    std::unique_ptr<PageRecovery> recovery;
};

TEST_F(RecoveryTest, FailedPlatformPageIsTriedAgainOnAScheduleUntilItLoads) {
    // The first failure returns the built-in page with no file, carrying the reason, a link back
    // to the address and 5 seconds. It also arms the timer and journals the failure, but not into
    // the trail.
    auto offline = recovery->LoadFailed(kPlatformPage, LoadFailure::Refused);
    ASSERT_TRUE(offline);
    EXPECT_TRUE(offline->file.empty());
    EXPECT_NE(offline->html.find(std::string(FailureText(LoadFailure::Refused))),
              std::string::npos);
    EXPECT_NE(offline->html.find("href=\"" + std::string(kPlatformPage) + "\""), std::string::npos);
    EXPECT_NE(offline->html.find(">5<"), std::string::npos);  // seconds to the next try
    EXPECT_TRUE(Armed());
    EXPECT_NE(Journal().find("-Page load failed (refused): " + std::string(kPlatformPage) + "\n"),
              std::string::npos);
    // The close report's trail stays as it was.
    EXPECT_EQ(launcher->ctx.journalTrail.get().find("Page load failed"), std::string::npos);

    // The tick disarms the timer and navigates to the failed address once.
    Tick();
    EXPECT_FALSE(Armed());
    EXPECT_EQ(fake.page.navigations, (std::vector<std::string>{kPlatformPage}));
    recovery->LoadStarted();
    // A failing try waits longer; one that loads ends the recovery.
    offline = recovery->LoadFailed(kPlatformPage, LoadFailure::TimedOut);
    ASSERT_TRUE(offline);
    EXPECT_NE(offline->html.find(">10<"), std::string::npos);
    Tick();
    recovery->LoadStarted();
    recovery->PageLoaded();
    EXPECT_FALSE(recovery->Active());
    EXPECT_FALSE(Armed());
    recovery->NetworkBack();
    EXPECT_EQ(fake.page.navigations.size(), 2u);

    // The next failure starts the schedule over.
    offline = recovery->LoadFailed(kServerList, LoadFailure::NotFound);
    ASSERT_TRUE(offline);
    EXPECT_NE(offline->html.find(">5<"), std::string::npos);
    EXPECT_NE(offline->html.find("&amp;dt=pf=9w&amp;a=b"), std::string::npos);
}

TEST_F(RecoveryTest, OneTryAtATime) {
    ASSERT_TRUE(recovery->LoadFailed(kPlatformPage, LoadFailure::Refused));
    // The player's Retry starts a load: the timer stops, and neither it nor
    // the network coming back starts a second try meanwhile.
    recovery->LoadStarted();
    EXPECT_FALSE(Armed());
    recovery->NetworkBack();
    EXPECT_TRUE(fake.page.navigations.empty());

    // A try that was only cancelled waits for the next one.
    recovery->LoadStopped();
    EXPECT_TRUE(Armed());
    recovery->LoadStopped();
    EXPECT_TRUE(Armed());

    // The network coming back tries at once, and the schedule starts over.
    ASSERT_TRUE(recovery->LoadFailed(kPlatformPage, LoadFailure::NoNetwork));
    ASSERT_TRUE(recovery->LoadFailed(kPlatformPage, LoadFailure::NoNetwork));
    recovery->NetworkBack();
    EXPECT_FALSE(Armed());
    EXPECT_EQ(fake.page.navigations, (std::vector<std::string>{kPlatformPage}));
    recovery->NetworkBack();
    EXPECT_EQ(fake.page.navigations.size(), 1u);
    recovery->LoadStarted();
    auto offline = recovery->LoadFailed(kPlatformPage, LoadFailure::NoNetwork);
    ASSERT_TRUE(offline);
    EXPECT_NE(offline->html.find(">5<"), std::string::npos);
}

TEST_F(RecoveryTest, OtherPagesKeepTheEngineErrorPageAndAreOnlyJournaled) {
    // A page outside the retried ones gets no offline page, no timer and no recovery. Its journal
    // line names the failure "network error" and puts "?" in place of the newline in the engine's
    // detail.
    EXPECT_FALSE(recovery->LoadFailed("http://news.example/a", LoadFailure::Other,
                                      "Error resolving\nnews.example"));
    EXPECT_FALSE(recovery->Active());
    EXPECT_FALSE(Armed());
    recovery->LoadStopped();
    EXPECT_FALSE(Armed());
    EXPECT_NE(Journal().find("-Page load failed (network error): http://news.example/a Error "
                             "resolving?news.example\n"),
              std::string::npos);

    // While the launcher's page is being recovered, it stays the one tried.
    ASSERT_TRUE(recovery->LoadFailed(kPlatformPage, LoadFailure::Refused));
    recovery->LoadStarted();
    // A failure of another address during the recovery's try returns nothing, and the platform
    // page stays the one the tick navigates to.
    EXPECT_FALSE(recovery->LoadFailed("http://news.example/a", LoadFailure::Refused));
    Tick();
    EXPECT_EQ(fake.page.navigations, (std::vector<std::string>{kPlatformPage}));
}

TEST_F(RecoveryTest, OperatorsOfflinePageIsReadOnceAndFilled) {
    // The operator's page is read once and kept, so rewriting the file later does not change what
    // is served.
    const std::string file = root / "offline/page.html";
    test::WriteFile(file, "<p>{reason}</p><a href='{url}'>again</a> in {seconds}");
    Start(file);
    // Its placeholders get the certificate text, the server list's address with & escaped, and 5.
    auto offline = recovery->LoadFailed(kServerList, LoadFailure::Certificate);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->file, file);
    EXPECT_EQ(offline->html, "<p>" + std::string(FailureText(LoadFailure::Certificate)) +
                                 "</p><a href='http://web.example:81/weiduan/selectserver.aspx?"
                                 "v=7.0.16&amp;t=1&amp;dt=pf=9w&amp;a=b'>again</a> in 5");
    test::WriteFile(file, "changed");
    EXPECT_NE(recovery->LoadFailed(kServerList, LoadFailure::Refused)->html, "changed");

    // A page that cannot be read is journaled once; the built-in one serves.
    for (const std::string& broken : {root / "missing.html", root.path(), root / "empty.html"}) {
        test::WriteFile(root / "empty.html", "");
        Start(broken);
        for (int i = 0; i < 2; ++i) {
            offline = recovery->LoadFailed(kPlatformPage, LoadFailure::Refused);
            ASSERT_TRUE(offline);
            EXPECT_TRUE(offline->file.empty());
            EXPECT_EQ(offline->html.find("{reason}"), std::string::npos);
            EXPECT_NE(offline->html.find("<!DOCTYPE html>"), std::string::npos);
        }
        std::string journal = Journal();
        auto first = journal.find("-Offline page unreadable: " + broken + "\n");
        EXPECT_NE(first, std::string::npos) << broken;
        // A search from just past the first line finds no second unreadable note.
        EXPECT_EQ(journal.find("Offline page unreadable", first + 2), std::string::npos);
    }
}

}  // namespace
}  // namespace varkoth
