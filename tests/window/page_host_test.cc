/*
 * Checks page-host and page-script helpers: the CheckRun marker that stops the fingerprint thread,
 * the context-menu rule by mode, and the JavaScript literals, function calls and bridge scripts
 * built for the page.
 */
#include "window/page_host.h"

#include <gtest/gtest.h>

#include "window/page_script.h"

namespace varkoth {
namespace {

TEST(PageHost, CheckRunMarkerKeepsTheFingerprintThreadAway) {
    // Only the exact comment text "<!-- CheckRun -->" counts; a lowercase "checkrun" alone does
    // not.
    EXPECT_TRUE(MarkupStartsFingerprint("<html><body>hello</body></html>"));
    EXPECT_FALSE(MarkupStartsFingerprint("<html><!-- CheckRun --></html>"));
    EXPECT_TRUE(MarkupStartsFingerprint("<html>checkrun</html>"));  // exact text only
}

TEST(PageHost, ContextMenuPolicyByMode) {
    using T = MenuTarget;
    // Among the cases shown, mode 0 never shows the engine menu, 2 shows it for selection and
    // controls, 3 for selection only, and 1 and 7 for the targets tried.
    struct Case {
        int mode;
        T target;
        bool engineMenu;
    } cases[] = {{0, T::Selection, false}, {0, T::Control, false}, {2, T::Control, true},
                 {2, T::Selection, true},  {2, T::Other, false},   {3, T::Selection, true},
                 {3, T::Control, false},   {3, T::Other, false},   {1, T::Other, true},
                 {7, T::Control, true}};
    for (const Case& c : cases)
        EXPECT_EQ(ShowsEngineMenu(c.mode, c.target), c.engineMenu) << c.mode;
    // The launcher's own view: copying selected text, nothing else.
    EXPECT_TRUE(ShowsEngineMenu(kViewContextMenuMode, T::Selection));
    EXPECT_FALSE(ShowsEngineMenu(kViewContextMenuMode, T::Control));
    EXPECT_FALSE(ShowsEngineMenu(kViewContextMenuMode, T::Other));
}

TEST(PageScript, LiteralsArePlainAsciiThatNoTextCanBreakOutOf) {
    struct Case {
        std::string text;
        std::string literal;
    } cases[] = {
        {"0.450000", "\"0.450000\""},
        {"a\"b'c\\d", "\"a\\u0022b\\u0027c\\u005Cd\""},
        {"</script><b>&", "\"\\u003C/script\\u003E\\u003Cb\\u003E\\u0026\""},
        {"line\nbreak\r\t", "\"line\\u000Abreak\\u000D\\u0009\""},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
        {"提示", "\"\\u63D0\\u793A\""},
        {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},  // outside the BMP: a surrogate pair
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\xFF\xC3", "\"\\uFFFD\\uFFFD\""},             // invalid and truncated UTF-8
        {"\xC0\xAF", "\"\\uFFFD\\uFFFD\""},             // overlong encoding of '/'
        {"\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},  // an encoded surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsStringLiteral(c.text), c.literal) << c.text;
}

TEST(PageScript, CallPassesArgumentsInOrderAndChecksTheFunction) {
    // The call looks the function up on window and returns false if it is not a function, true
    // after calling it. Each argument is passed as a string literal in order, empty ones included.
    EXPECT_EQ(ScriptCallSource("progressvalue1", {"0.5"}),
              "(function(){var f=window[\"progressvalue1\"];if(typeof f!=='function')return "
              "false;f(\"0.5\");return true;})()");
    EXPECT_NE(ScriptCallSource("f", {"a", "b", ""}).find("f(\"a\",\"b\",\"\")"), std::string::npos);
}

TEST(PageScript, BridgeScriptsCarryTheOriginsAndTheCommandsInOrder) {
    // Both scripts carry the origins and the ten command names as JSON arrays in this order;
    // IsPageCommand matches names exactly, case included.
    std::vector<std::string> origins{"http://127.0.0.1:8780", "http://x.test"};
    for (const std::string& script : {ExternalObjectScript(origins), CommandRelayScript(origins)}) {
        EXPECT_NE(script.find("[\"http://127.0.0.1:8780\",\"http://x.test\"]"), std::string::npos);
        EXPECT_NE(
            script.find("[\"WobbleWnd\",\"OnSmall\",\"OnClose\",\"fnEnterGame\",\"StartGame\","
                        "\"MoveWnd\",\"SetVersion\",\"OpenURL\",\"clearCache\","
                        "\"selectserver\"]"),
            std::string::npos);
    }
    EXPECT_NE(CommandRelayScript(origins).find("\"varkothCommand\""), std::string::npos);
    EXPECT_TRUE(IsPageCommand("selectserver"));
    EXPECT_FALSE(IsPageCommand("selectServer"));
    EXPECT_FALSE(IsPageCommand(""));
}

}  // namespace
}  // namespace varkoth
