/*
 * Checks how page and service addresses are composed from LauncherContext fields, and which
 * addresses reach the desktop's browser. AddressTest starts the launcher with a web host and fills
 * each context field with a distinct value, so the expected strings show every key's source and
 * order. Server-page navigation depends on loggedIn. OpenURL and OpenLinkPage pass only http and
 * https addresses of bounded length to the fake shell.
 */
#include "webbridge/page_addresses.h"

#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "webbridge/open_address.h"
#include "webbridge/page_commands.h"

namespace varkoth {
namespace {

using test::BridgeTest;

// The web host "web.example:8080" appears in every absolute address below.
class AddressTest : public BridgeTest {
  protected:
    void SetUp() override {
        StartLauncher("web.example:8080");
        // A different value in every field, so a key with the wrong value or
        // in the wrong place shows.
        ctx().lastStatus = "L";
        ctx().fst = "F";
        ctx().gameVersion = "2.5.1";
        ctx().platformCode = "9w";
        ctx().uid = "U42";
        ctx().cmdParam = "&uid=U42&sign=S";
        ctx().areaId = "A3";
        ctx().serverId = "S8";
    }
};

// The "v=7.0.16" and "bv=7" values come from no field set here. The server page puts the platform
// code in the path in upper case, while pf keeps it as given. cmdParam follows "dt=pf=9w" as it
// stands, with its own "&", and the account data path has no host.
TEST_F(AddressTest, KeysInTheirOrderWithoutEscaping) {
    const LauncherContext& c = ctx();
    struct Case {
        const char* name;
        std::string composed, expected;
    } cases[] = {
        {"server page", ServerPageAddress(c, test::kStamp),
         "http://web.example:8080/9W/selectserver.aspx?v=7.0.16&lmd=L&fst=F&gv=2.5.1"
         "&t=20261212093015&pf=9w&openid=U42"},
        {"server list", ServerListAddress(c, test::kStamp),
         "http://web.example:8080/weiduan/selectserver.aspx?v=7.0.16&lmd=L&fst=F&gv=2.5.1"
         "&t=20261212093015&dt=pf=9w&uid=U42&sign=S"},
        {"account data", AccountDataPath(c, test::kStamp, "&mac=M&hd=H"),
         "/vvapi/userdata.aspx?fst=F&t=20261212093015&dt=pf=9w&uid=U42&sign=S&mac=M&hd=H"},
        {"link page", LinkPageAddress(c, "3"),
         "http://web.example:8080/weiduan/link.aspx?kinds=3&bv=7&v=7.0.16&openid=U42"},
        {"status page", StatusPageAddress(c, "9"),
         "http://web.example:8080/interface/status.aspx?uid=U42&msgStatus=9&exef=7.0.16"
         "&v=2.5.1&areaID=A3&serverID=S8"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.composed, k.expected) << k.name;

    // An empty selectserver argument leaves the address ending in the
    // platform code.
    ctx().cmdParam = "";
    EXPECT_TRUE(ServerListAddress(c, test::kStamp).ends_with("&dt=pf=9w"));
}

// With loggedIn at 0 the page goes to the platform page, and with 1 to the server page for the
// fake clock's stamp.
TEST_F(AddressTest, ServerPageDependsOnSignIn) {
    ctx().loggedIn = 0;
    ShowServerPage(*launcher);
    ctx().loggedIn = 1;
    ShowServerPage(*launcher);
    ASSERT_EQ(fake.page.navigations.size(), 2u);
    EXPECT_EQ(fake.page.navigations[0], test::kPlatformPage);
    EXPECT_EQ(fake.page.navigations[1], ServerPageAddress(ctx(), test::kStamp));
    EXPECT_EQ(fake.page.alertCaption, "Varkoth");
}

// The scheme is compared without regard to case and must be followed by "://". File, script and
// other schemes, a bare host, a local path and "http:/" are all refused.
TEST(IsWebAddress, OnlyHttpAndHttps) {
    for (const char* yes : {"http://a.example/x", "https://a.example", "HTTPS://A.EXAMPLE/?q=1"})
        EXPECT_TRUE(IsWebAddress(yes)) << yes;
    for (const char* no :
         {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://a.example", "http:/a.example",
          "a.example", "/usr/bin/xterm", "httpx://a", "smb://host/share", "http"})
        EXPECT_FALSE(IsWebAddress(no)) << no;
}

// Only the https address and the link page reach the shell. The file address is refused and
// journaled. The third argument is 2000 characters long (18 plus 1982) and is refused before its
// scheme is checked. No address goes to the embedded page.
TEST_F(AddressTest, BrowserGetsOnlyWebAddresses) {
    DispatchPageCommand(*launcher, "OpenURL", "https://news.example/a?b=1");
    DispatchPageCommand(*launcher, "OpenURL", "file:///home/player/.bashrc");
    DispatchPageCommand(*launcher, "OpenURL", "https://x.example/" + std::string(1982, 'a'));
    OpenLinkPage(*launcher, "2");
    ASSERT_EQ(fake.shell.opened.size(), 2u);
    EXPECT_EQ(fake.shell.opened[0], "https://news.example/a?b=1");
    EXPECT_EQ(fake.shell.opened[1], LinkPageAddress(ctx(), "2"));
    EXPECT_TRUE(Journaled("Refused address file:///home/player/.bashrc"));
    EXPECT_TRUE(Journaled("Refused long argument of OpenURL"));
    EXPECT_TRUE(fake.page.navigations.empty());
}

}  // namespace
}  // namespace varkoth
