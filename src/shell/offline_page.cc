/*
 * Builds the page shown when the game page cannot load. A failure is first reclassified given the
 * network state. Each failure has a sentence for the user and a short word, and the template's
 * {url}, {reason} and {seconds} placeholders are filled with escaped text.
 */
#include "shell/offline_page.h"

#include <array>
#include <utility>

#include "shell/html_escape.h"
#include "shell/offline_page_html.h"

namespace varkoth {

LoadFailure GivenNetwork(LoadFailure failure, bool networkAvailable) {
    // Refused and Certificate mean a server answered, so they stand even without a network. Any
    // other failure without a network becomes NoNetwork: TimedOut with no network gives NoNetwork.
    if (networkAvailable || failure == LoadFailure::Refused || failure == LoadFailure::Certificate)
        return failure;
    return LoadFailure::NoNetwork;
}

std::string_view FailureText(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::NoNetwork:
            return "本机当前没有网络连接。";
        case LoadFailure::NotFound:
            return "找不到游戏服务器的地址，网络可能尚未连通。";
        case LoadFailure::Refused:
            return "游戏服务器拒绝了连接，可能正在维护。";
        case LoadFailure::TimedOut:
            return "连接游戏服务器超时。";
        case LoadFailure::Certificate:
            return "游戏服务器的安全证书无效，连接已被阻止。";
        // Other leaves the switch and takes the generic sentence, as any value outside the listed
        // cases would.
        case LoadFailure::Other:
            break;
    }
    return "连接游戏服务器时发生网络错误。";
}

std::string_view FailureWord(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::NoNetwork:
            return "no network";
        case LoadFailure::NotFound:
            return "host not found";
        case LoadFailure::Refused:
            return "refused";
        case LoadFailure::TimedOut:
            return "timed out";
        case LoadFailure::Certificate:
            return "certificate";
        case LoadFailure::Other:
            break;
    }
    // Other and any unlisted value get the generic word.
    return "network error";
}

std::string FillOfflinePage(std::string_view page, std::string_view url, LoadFailure failure,
                            int seconds) {
    // The url and reason are HTML-escaped. Seconds holds only the digits and sign of an int, so it
    // needs no escaping.
    const std::array<std::pair<std::string_view, std::string>, 3> values = {{
        {"{url}", EscapeHtml(url)},
        {"{reason}", EscapeHtml(FailureText(failure))},
        {"{seconds}", std::to_string(seconds)},
    }};
    std::string out;
    // The extra 256 bytes only reserve room for the values; the string still grows as needed.
    out.reserve(page.size() + 256);
    std::size_t at = 0;
    while (at < page.size()) {
        // Copies all text up to the next brace in one piece.
        std::size_t brace = page.find('{', at);
        if (brace == std::string_view::npos)
            brace = page.size();
        out.append(page, at, brace - at);
        at = brace;
        if (at == page.size())
            break;
        bool replaced = false;
        for (const auto& [name, value] : values) {
            // A name longer than the text that remains never matches, so a trailing "{ur" is
            // copied as plain text.
            if (page.compare(at, name.size(), name) == 0) {
                // Values go to out, not back into page, so a url containing "{reason}" is never
                // substituted again.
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
