/*
 * Maps each LoadFailure to a player text and a journal word through one table indexed by the
 * enum's value. It also fills the offline page template: FillOfflinePage scans the page once from
 * left to right and replaces the known placeholders with escaped values. GivenNetwork adjusts a
 * failure to the desktop's network state before it is reported.
 */
#include "window/offline_page.h"

#include <array>
#include <iterator>
#include <utility>

#include "core/html_escape.h"
#include "window/offline_page_html.h"

namespace varkoth {

LoadFailure GivenNetwork(LoadFailure failure, bool networkAvailable) {
    // With the network available, every failure is kept as reported.
    if (networkAvailable || failure == LoadFailure::Refused || failure == LoadFailure::Certificate)
        return failure;
    return LoadFailure::NoNetwork;
}

namespace {

struct Reason {
    std::string_view text;  // for the player
    std::string_view word;  // for the journal
};

// In the order of LoadFailure.
constexpr Reason kReasons[] = {
    {"本机当前没有网络连接。", "no network"},
    {"找不到游戏服务器的地址，网络可能尚未连通。", "host not found"},
    {"游戏服务器拒绝了连接，可能正在维护。", "refused"},
    {"连接游戏服务器超时。", "timed out"},
    {"游戏服务器的安全证书无效，连接已被阻止。", "certificate"},
    {"连接游戏服务器时发生网络错误。", "network error"},
};
// The table's length is tied to the enum, so adding a LoadFailure without a row fails to compile.
// Rows must still follow the enum's order by hand.
static_assert(std::size(kReasons) == static_cast<std::size_t>(LoadFailure::Other) + 1);

const Reason& ReasonOf(LoadFailure failure) {
    return kReasons[static_cast<std::size_t>(failure)];
}

}  // namespace

std::string_view FailureText(LoadFailure failure) {
    return ReasonOf(failure).text;
}

std::string_view FailureWord(LoadFailure failure) {
    return ReasonOf(failure).word;
}

std::string FillOfflinePage(std::string_view page, std::string_view url, LoadFailure failure,
                            int seconds) {
    const std::array<std::pair<std::string_view, std::string>, 3> values = {{
        {"{url}", EscapeHtml(url)},
        {"{reason}", EscapeHtml(FailureText(failure))},
        {"{seconds}", std::to_string(seconds)},
    }};
    std::string out;
    // The extra 256 bytes are only a reserve hint; the output grows as needed.
    out.reserve(page.size() + 256);
    std::size_t at = 0;
    // Text up to the next "{" is copied as is. At that "{", each placeholder name is tried; an
    // unmatched "{" is copied alone, and scanning resumes right after it. The output is never
    // rescanned, so "{{url}" gives "{" and then the escaped address.
    while (at < page.size()) {
        std::size_t brace = page.find('{', at);
        if (brace == std::string_view::npos)
            brace = page.size();
        out.append(page, at, brace - at);
        at = brace;
        if (at == page.size())
            break;
        bool replaced = false;
        for (const auto& [name, value] : values) {
            if (page.compare(at, name.size(), name) == 0) {
                out += value;
                at += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += page[at++];
    }
    return out;
}

std::string_view BuiltInOfflinePage() {
    return kBuiltInOfflinePage;
}

}  // namespace varkoth
