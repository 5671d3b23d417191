/*
 * Checks how the page's fnEnterGame and selectserver commands find the account id and refuse to go
 * on without it, using BridgeTest's launcher on the fake desktop. FindAccountId is tested on its
 * own with a table of request texts. The two command tests then read what the fake recorded: its
 * dialogs, page navigations and the journal trail.
 */
#include "webbridge/account_entry.h"

#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "webbridge/page_commands.h"

namespace varkoth {
namespace {

using test::BridgeTest;

// The request is split on "&", and the first piece containing "userid=" gives the value after it.
// An "=" inside the value is dropped, so "a=b" becomes "ab". With no such piece the result is
// nullopt, which differs from "" for an empty value.
TEST(FindAccountId, FirstSegmentHoldingUserid) {
    struct Case {
        const char* request;
        std::optional<std::string> id;
    } cases[] = {
        {"userid=42&sign=x", "42"},
        {"http://web.example/vvapi/login.aspx?userid=42&sign=x", "42"},
        {"/login.aspx?a=1&b=2&userid=77&userid=88", "77"},
        {"a=1&myuserid=42&c=3", "42"},
        {"userid=&sign=x", ""},
        {"userid=a=b&c", "ab"},
        {"sign=x&name=userid", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindAccountId(c.request), c.id) << c.request;
}

// An absent id and an empty id lead to different paths. The absent one journals the argument,
// shows the expired-sign-in message and sends the page back to the platform page. The empty one
// only shows "OpenID is Null".
TEST_F(BridgeTest, EnterGameWithoutAccountIdSendsNothing) {
    DispatchPageCommand(*launcher, "fnEnterGame", "/login.aspx?name=p");
    EXPECT_TRUE(Journaled("fnEnterGame"));
    EXPECT_TRUE(Journaled("EnterGame Error:/login.aspx?name=p"));
    ASSERT_EQ(fake.dialogs.shown.size(), 1u);
    EXPECT_EQ(fake.dialogs.shown[0].text, "登录授权过期,请您重新登录账号后再试!");
    EXPECT_EQ(fake.dialogs.shown[0].caption, "Varkoth");
    EXPECT_FALSE(fake.dialogs.shown[0].question);
    EXPECT_EQ(fake.page.navigations, std::vector<std::string>{test::kPlatformPage});

    // The fake's records are cleared so that the second command is judged alone.
    fake.dialogs.shown.clear();
    fake.page.navigations.clear();
    DispatchPageCommand(*launcher, "fnEnterGame", "/login.aspx?userid=&sign=s");
    ASSERT_EQ(fake.dialogs.shown.size(), 1u);
    EXPECT_EQ(fake.dialogs.shown[0].text, "OpenID is Null");
    EXPECT_EQ(fake.dialogs.shown[0].caption, "Varkoth");
    EXPECT_TRUE(fake.page.navigations.empty());
    // No "msgStatus:" line is journaled, so no service answer was handled for the empty id.
    EXPECT_FALSE(JournaledPrefix("msgStatus:"));
}

// Once startRequested is set, both commands return at once without journaling, navigating, showing
// a dialog or touching uid or loggedIn.
TEST_F(BridgeTest, EnterGameAndSelectServerAreIgnoredAfterAStart) {
    ctx().startRequested = true;
    // A copy of the trail from before the commands. An unchanged trail proves that nothing was
    // journaled.
    std::string trail = ctx().journalTrail;
    DispatchPageCommand(*launcher, "fnEnterGame", "/login.aspx?userid=42");
    DispatchPageCommand(*launcher, "selectserver", "&uid=42");
    EXPECT_EQ(ctx().journalTrail.get(), trail);
    EXPECT_TRUE(fake.page.navigations.empty());
    EXPECT_TRUE(fake.dialogs.shown.empty());
    EXPECT_EQ(ctx().uid.get(), "");
    EXPECT_EQ(ctx().loggedIn, 0);
}

}  // namespace
}  // namespace varkoth
