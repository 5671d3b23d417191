/*
 * Checks how operator pages are told apart. OriginOf reduces an address to its origin,
 * OperatorOrigins builds the list from the web host and the platform page, and IsOperatorAddress
 * compares an address's origin against that list.
 */
#include "window/operator_origin.h"

#include <gtest/gtest.h>

namespace varkoth {
namespace {

TEST(OperatorOrigin, OriginOfWritesLikeLocationOrigin) {
    // Scheme and host are lowercased, and default ports, user info, path, query and fragment are
    // dropped, while IPv6 brackets are kept. Anything not http or https, and relative or empty
    // text, gives an empty origin.
    struct Case {
        const char* address;
        const char* origin;
    } cases[] = {
        {"http://127.0.0.1:8780/games/zvrm/dlq/", "http://127.0.0.1:8780"},
        {"HTTP://Web.Example.COM/a?b#c", "http://web.example.com"},
        {"http://web.example.com:80/", "http://web.example.com"},
        {"https://web.example.com:443/x", "https://web.example.com"},
        {"https://web.example.com:8443/x", "https://web.example.com:8443"},
        {"http://user:pw@web.example.com/", "http://web.example.com"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"file:///etc/passwd", ""},
        {"about:blank", ""},
        {"data:text/html,hi", ""},
        {"javascript:alert(1)", ""},
        {"/relative/path", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OriginOf(c.address), c.origin) << c.address;
}

TEST(OperatorOrigin, OnlyTheWebHostAndThePlatformPageHostCount) {
    // The bare web host is taken as http. A match needs the same scheme, host and port, so a
    // longer host or an origin named only in the query fails.
    Settings settings;
    settings.webHost = "127.0.0.1:8780";
    settings.platformPage = "http://platform.example.com/games/zvrm/dlq/";
    LauncherContext ctx(settings);
    EXPECT_EQ(OperatorOrigins(ctx),
              (std::vector<std::string>{"http://127.0.0.1:8780", "http://platform.example.com"}));
    EXPECT_TRUE(IsOperatorAddress(ctx, "http://127.0.0.1:8780/weiduan/selectserver.aspx?v=1"));
    EXPECT_TRUE(IsOperatorAddress(ctx, "http://PLATFORM.example.com:80/other"));
    EXPECT_FALSE(IsOperatorAddress(ctx, "http://127.0.0.1:8781/"));
    EXPECT_FALSE(IsOperatorAddress(ctx, "https://127.0.0.1:8780/"));
    EXPECT_FALSE(IsOperatorAddress(ctx, "http://platform.example.com.evil.test/"));
    EXPECT_FALSE(IsOperatorAddress(ctx, "http://evil.test/?http://127.0.0.1:8780/"));
    EXPECT_FALSE(IsOperatorAddress(ctx, "about:blank"));
}

TEST(OperatorOrigin, SameHostTwiceIsListedOnce) {
    // Both settings give the same origin, which appears once.
    Settings settings;
    settings.webHost = "web.example.com";
    settings.platformPage = "http://web.example.com/games/zvrm/dlq/";
    LauncherContext ctx(settings);
    EXPECT_EQ(OperatorOrigins(ctx), (std::vector<std::string>{"http://web.example.com"}));
}

}  // namespace
}  // namespace varkoth
