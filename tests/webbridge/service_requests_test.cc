// The account requests and progress reports against a web service on
// 127.0.0.1.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "session/progress.h"
#include "service_stub.h"
#include "webbridge/page_addresses.h"
#include "webbridge/page_commands.h"

namespace varkoth {
namespace {

using test::BridgeTest;

// A start whose resource hosts refuse at once and whose reports are off.
const std::string kStartParams = "0|1|6|3|127.0.0.1:1|5|6|7|12|9|10|127.0.0.1:1|||14|2.0|1|1|0|0";
// The message shown for an empty answer, which closes with status "-9999".
constexpr const char* kNetworkMessage =
    "系统默认的Internet Explorer浏览器无法访问网络；\r请检查设置，或者到官方论坛反馈。";

struct AnswerCase {
    std::string answer;
    std::string lastStatus;   // after the answer
    bool starts;              // StartGame ran with the message
    std::string closeStatus;  // empty: no message, status page or close
    std::string message;
};

// Rows for a start, a remembered status, a closing status and an empty answer. Each test sends all
// four through a real request to the stub.
const AnswerCase kAnswers[] = {
    {"1~" + kStartParams, "1", true, "", ""},
    {"2~", "2", false, "", ""},
    {"9~维护中", "0", false, "9", "维护中"},
    {"", "0", false, "-9999", kNetworkMessage},
};

class ServiceRequestTest : public BridgeTest {
  protected:
    // Replaces the base SetUp, which would start a launcher with the default host. Each test calls
    // Start once the stub's host is known.
    void SetUp() override {}
    // The launcher starts as 64-bit, and its fingerprint text is appended to the requests, so
    // qeSys=1 and "&mac=M1" appear in the expected addresses.
    void Start() {
        StartLauncher(stub.Host(), true);
        launcher->fingerprint.text = "&mac=M1";
        ctx().fst = "1";
    }
    // Runs the command; true when it ended the launcher.
    bool Run(const std::string& command, const std::string& argument) {
        try {
            DispatchPageCommand(*launcher, command, argument);
        } catch (const test::ExitCalled&) {
            return true;
        }
        return false;
    }
    void ExpectAnswerHandled(const AnswerCase& c, bool closed) {
        // The journal holds "msgStatus:" followed by the answer's first character. For the empty
        // answer it holds the bare "msgStatus:", because Journaled looks for it followed by "|".
        EXPECT_TRUE(Journaled("msgStatus:" + (c.answer.empty() ? "" : c.answer.substr(0, 1))));
        EXPECT_EQ(ctx().lastStatus.get(), c.lastStatus);
        EXPECT_EQ(ctx().startRequested.load(), c.starts);
        if (c.starts) {
            EXPECT_EQ(ctx().startParam.get(), kStartParams);
        }
        // The launcher ends exactly when the row has a closing status.
        EXPECT_EQ(closed, !c.closeStatus.empty());
        if (c.closeStatus.empty()) {
            EXPECT_TRUE(fake.dialogs.shown.empty());
            EXPECT_TRUE(fake.shell.opened.empty());
            return;
        }
        ASSERT_EQ(fake.dialogs.shown.size(), 1u);
        EXPECT_EQ(fake.dialogs.shown[0].text, c.message);
        EXPECT_EQ(fake.dialogs.shown[0].caption, "提示");
        ASSERT_EQ(fake.shell.opened.size(), 1u);
        EXPECT_EQ(fake.shell.opened[0], StatusPageAddress(ctx(), c.closeStatus));
        EXPECT_NE(fake.shell.opened[0].find("&msgStatus=" + c.closeStatus + "&"),
                  std::string::npos);
        EXPECT_TRUE(Journaled("CLose Web Re " + c.closeStatus));
    }

    test::ServiceStub stub;
};

// The selectserver argument becomes both cmdParam and uid, and the page navigates to the server
// list. The account data request is then sent, and its answer is handled as in the service answer
// tests.
TEST_F(ServiceRequestTest, SelectServerNavigatesAndHandlesTheAccountData) {
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE("answer " + c.answer);
        Start();
        stub.Answer(c.answer);
        // The stub keeps every request across rows, so only the growth since this point counts.
        std::size_t before = stub.Targets("/vvapi/userdata.aspx").size();
        bool closed = Run("selectserver", "&uid=U7&sign=S");

        EXPECT_EQ(ctx().cmdParam.get(), "&uid=U7&sign=S");
        EXPECT_EQ(ctx().uid.get(), "&uid=U7&sign=S");
        EXPECT_EQ(ctx().loggedIn, 1);
        ASSERT_FALSE(fake.page.navigations.empty());
        EXPECT_EQ(fake.page.navigations[0], "http://" + stub.Host() +
                                                "/weiduan/selectserver.aspx?v=7.0.16&lmd=0&fst=1"
                                                "&gv=GAME&t=20261212093015&dt=pf=9w&uid=U7&sign=S");
        EXPECT_TRUE(Journaled("HtmlOK"));
        auto requests = stub.Targets("/vvapi/userdata.aspx");
        ASSERT_EQ(requests.size(), before + 1);
        // rfind with position 0 matches only at the start, so this checks the start of the request
        // and allows more text after it.
        EXPECT_EQ(requests.back().rfind("/vvapi/userdata.aspx?fst=1&t=20261212093015&dt=pf=9w"
                                        "&uid=U7&sign=S&mac=M1",
                                        0),
                  0u)
            << requests.back();
        ExpectAnswerHandled(c, closed);
    }
}

// The id is taken from the argument. The request keeps the argument's path and query, then adds
// qeFst from fst, qeSys from the 64-bit start, and the fingerprint. Only status 1 signs in and
// navigates to the server page, whose lmd is then "1".
TEST_F(ServiceRequestTest, EnterGameSendsTheAccountRequestAndSignsIn) {
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE("answer " + c.answer);
        Start();
        stub.Answer(c.answer);
        std::size_t before = stub.Targets("/vvapi/login.aspx").size();
        bool closed =
            Run("fnEnterGame", "http://" + stub.Host() + "/vvapi/login.aspx?sign=s&userid=42");

        EXPECT_TRUE(Journaled("fnEnterGame"));
        EXPECT_EQ(ctx().uid.get(), "42");
        auto requests = stub.Targets("/vvapi/login.aspx");
        ASSERT_EQ(requests.size(), before + 1);
        // The web root is gone; first-run flag, 64-bit flag and fingerprint follow.
        EXPECT_EQ(
            requests.back().rfind("/vvapi/login.aspx?sign=s&userid=42&qeFst=1&qeSys=1&mac=M1", 0),
            0u)
            << requests.back();
        ExpectAnswerHandled(c, closed);
        if (c.lastStatus == "1") {
            EXPECT_EQ(ctx().loggedIn, 1);
            ASSERT_EQ(fake.page.navigations.size(), 1u);
            EXPECT_EQ(fake.page.navigations[0], ServerPageAddress(ctx(), test::kStamp));
            EXPECT_NE(fake.page.navigations[0].find("&lmd=1&"), std::string::npos);
            EXPECT_TRUE(fake.page.navigations[0].ends_with("&openid=42"));
        } else {
            EXPECT_EQ(ctx().loggedIn, 0);
            EXPECT_TRUE(fake.page.navigations.empty());
        }
    }
}

// qeFst and qeSys follow fst and sysSuffix at the moment the command runs, not at start-up. A
// relative argument goes to the configured web host.
TEST_F(ServiceRequestTest, EnterGameSendsTheFlagsAsTheyStand) {
    Start();
    ctx().sysSuffix = "";
    ctx().fst = "0";
    stub.Answer("2");
    Run("fnEnterGame", "/vvapi/login.aspx?userid=5");
    auto requests = stub.Targets("/vvapi/login.aspx");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("/vvapi/login.aspx?userid=5&qeFst=0&qeSys=0&mac=M1", 0), 0u)
        << requests[0];
}

// Each milestone reports to the service once. Progress 1 is sent as str=20, and times gives whole
// seconds since startTime: 1 with no time passed, and 35 after the clock advances by 35.
TEST_F(ServiceRequestTest, ProgressReportsOnceEachWithElapsedSeconds) {
    Start();
    ctx().uid = "U9";
    // Elapsed time is counted from this moment, on the fake clock.
    launcher->ctx.startTime = fake.clock.Now();
    ProgressMessage(*launcher, 1);
    ProgressMessage(*launcher, 1);
    fake.clock.Advance(35);
    ProgressMessage(*launcher, 100);
    ProgressMessage(*launcher, 100);
    // The second call at each milestone sends no further report.
    auto reports = stub.Targets("/vvapi/loadexe_area.ashx");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].rfind("/vvapi/loadexe_area.ashx?uid=U9&str=20&times=1&", 0), 0u)
        << reports[0];
    EXPECT_EQ(reports[1].rfind("/vvapi/loadexe_area.ashx?uid=U9&str=100&times=35&", 0), 0u)
        << reports[1];
}

}  // namespace
}  // namespace varkoth
