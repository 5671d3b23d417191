/*
 * Checks the page shown in place of one that failed to load. FillOfflinePage fills the {url},
 * {reason} and {seconds} placeholders, each LoadFailure has its own text and word, and
 * GivenNetwork restates a failure when there is no network. The built-in page needs nothing from
 * the network.
 */
#include "window/offline_page.h"

#include <gtest/gtest.h>

#include <set>

#include "core/html_escape.h"

namespace varkoth {
namespace {

constexpr LoadFailure kAll[] = {LoadFailure::NoNetwork,   LoadFailure::NotFound,
                                LoadFailure::Refused,     LoadFailure::TimedOut,
                                LoadFailure::Certificate, LoadFailure::Other};

// The url is HTML-escaped, with & becoming &amp; and quotes becoming &quot; and &#39;. A
// "{reason}" inside it stays literal because filled text is not scanned again, and only the exact
// three names are placeholders.
TEST(OfflinePage, PlaceholdersAreFilledEscapedInOnePass) {
    const std::string refused(FailureText(LoadFailure::Refused));
    struct Case {
        std::string page, url, filled;
    } cases[] = {
        {"<a href=\"{url}\">{url}</a>", "http://h/p?a=1&b=2",
         "<a href=\"http://h/p?a=1&amp;b=2\">http://h/p?a=1&amp;b=2</a>"},
        {"{reason}|{seconds}s", "u", refused + "|20s"},
        // An address cannot end the attribute, open an element or bring in a
        // placeholder of its own.
        {"<a href='{url}'>", "x'\"><script>alert(1)</script>{reason}",
         "<a href='x&#39;&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;{reason}'>"},
        // Other braces stay as they are.
        {"{ {url }{urls}{}{", "u", "{ {url }{urls}{}{"},
        {"", "u", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillOfflinePage(c.page, c.url, LoadFailure::Refused, 20), c.filled) << c.page;
}

TEST(OfflinePage, EveryFailureHasItsOwnPlainReason) {
    std::set<std::string_view> texts, words;
    for (LoadFailure f : kAll) {
        EXPECT_FALSE(FailureText(f).empty());
        EXPECT_EQ(EscapeHtml(FailureText(f)), FailureText(f));  // nothing to escape
        texts.insert(FailureText(f));
        words.insert(FailureWord(f));
    }
    EXPECT_EQ(texts.size(), std::size(kAll));
    EXPECT_EQ(words.size(), std::size(kAll));
}

// Refused and Certificate mean a server answered, so they stand even without network; every other
// failure becomes NoNetwork.
TEST(OfflinePage, WithoutNetworkOnlyAnAnsweringServerKeepsItsReason) {
    for (LoadFailure f : kAll) {
        EXPECT_EQ(GivenNetwork(f, true), f);
        bool answered = f == LoadFailure::Refused || f == LoadFailure::Certificate;
        EXPECT_EQ(GivenNetwork(f, false), answered ? f : LoadFailure::NoNetwork);
    }
}

TEST(OfflinePage, BuiltInPageIsWholeAndLocal) {
    std::string_view page = BuiltInOfflinePage();
    for (const char* part :
         {"<!DOCTYPE html>", "</html>", "{reason}", "{seconds}", "href=\"{url}\"", "重试"})
        EXPECT_NE(page.find(part), std::string_view::npos) << part;
    // It fetches nothing: no address of its own.
    EXPECT_EQ(page.find("://"), std::string_view::npos);
    // Neither "://" nor a CSS url( appears, so the page loads nothing of its own.
    EXPECT_EQ(page.find("url("), std::string_view::npos);
}

}  // namespace
}  // namespace varkoth
