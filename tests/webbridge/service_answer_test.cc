/*
 * Checks how a service answer of the form "status~message" is split and acted on. Statuses 2 and 3
 * are only remembered. Status 1 stores the message as the start parameters and requests the start.
 * Any other status, including an empty answer, shows the message as a question, opens the status
 * page in the shell and ends the launcher, leaving lastStatus at "0".
 */
#include "webbridge/service_answer.h"

#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "webbridge/page_addresses.h"

namespace varkoth {
namespace {

using test::BridgeTest;

// The message shown for an empty answer, whose status becomes "-9999".
constexpr const char* kNetworkMessage =
    "系统默认的Internet Explorer浏览器无法访问网络；\r请检查设置，或者到官方论坛反馈。";

// The status is the text before the first "~" and the message is the text up to the next "~".
// Anything after that is dropped, and an answer with no "~" is all status.
TEST(SplitServiceAnswer, StatusAndMessage) {
    struct Case {
        const char* answer;
        const char* status;
        const char* message;
    } cases[] = {{"1~a|b", "1", "a|b"}, {"2", "2", ""},  {"9~x~dropped", "9", "x"},
                 {"", "", ""},          {"~m", "", "m"}, {"3~", "3", ""}};
    for (const Case& c : cases) {
        ServiceAnswer a = SplitServiceAnswer(c.answer);
        EXPECT_EQ(a.status, c.status) << c.answer;
        EXPECT_EQ(a.message, c.message) << c.answer;
    }
}

// Whatever follows "~" is ignored for these statuses, and they raise no dialog, open nothing and
// request no start.
TEST_F(BridgeTest, KnownStatusesAreRemembered) {
    for (const char* status : {"2", "3"}) {
        HandleServiceAnswer(*launcher, std::string(status) + "~ignored");
        EXPECT_EQ(ctx().lastStatus.get(), status);
        EXPECT_TRUE(Journaled(std::string("msgStatus:") + status));
    }
    EXPECT_TRUE(fake.dialogs.shown.empty());
    EXPECT_TRUE(fake.shell.opened.empty());
    EXPECT_FALSE(ctx().startRequested);
}

// The whole message becomes startParam and is split on "|": its field "2.0" becomes Ver in the
// journal line, and a "6" field becomes areaId.
TEST_F(BridgeTest, StatusOneStartsTheGameWithTheMessage) {
    std::string params = "0|1|6|3|127.0.0.1:1|5|6|7|12|9|10|127.0.0.1:1|||14|2.0|1|1|0|0";
    HandleServiceAnswer(*launcher, "1~" + params);
    EXPECT_EQ(ctx().lastStatus.get(), "1");
    EXPECT_TRUE(ctx().startRequested);
    EXPECT_EQ(ctx().startParam.get(), params);
    EXPECT_EQ(ctx().areaId.get(), "6");
    EXPECT_TRUE(Journaled("Ready to Update, Ver:2.0 canquit: 1"));
}

// Every other status: the message box, the status page, the close.
TEST_F(BridgeTest, OtherStatusesShowMessageOpenStatusPageAndClose) {
    struct Case {
        std::string answer, message, status;
    } cases[] = {
        {"9~服务器维护", "服务器维护", "9"},
        {"", kNetworkMessage, "-9999"},
        {std::string(500, '7') + "~long", "long", std::string(500, '7')},
        {std::string(501, '7') + "~longer", "longer", "TooLong"},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh launcher because the previous row's close has already ended the
        // last one.
        StartLauncher();
        ctx().uid = "U1";
        EXPECT_THROW(HandleServiceAnswer(*launcher, c.answer), test::ExitCalled);
        ASSERT_EQ(fake.dialogs.shown.size(), 1u) << c.status;
        EXPECT_EQ(fake.dialogs.shown[0].text, c.message);
        EXPECT_EQ(fake.dialogs.shown[0].caption, "提示");
        EXPECT_TRUE(fake.dialogs.shown[0].question);
        ASSERT_EQ(fake.shell.opened.size(), 1u) << c.status;
        EXPECT_EQ(fake.shell.opened[0], StatusPageAddress(ctx(), c.status));
        EXPECT_NE(fake.shell.opened[0].find("&msgStatus=" + c.status + "&"), std::string::npos);
        EXPECT_TRUE(Journaled("CLose Web Re " + c.status)) << c.status;
        // Even statuses that are remembered elsewhere are not kept here, so lastStatus stays at
        // "0".
        EXPECT_EQ(ctx().lastStatus.get(), "0");
        fake.dialogs.shown.clear();
        fake.shell.opened.clear();
    }
}

}  // namespace
}  // namespace varkoth
