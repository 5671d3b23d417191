/*
 * Splits request targets into query fields. QueryOf takes the text after '?', SplitQuery cuts it
 * at '&' and '=' and percent-decodes keys and values, and FindValue looks a key up.
 */
#include "query_text.h"

namespace varkoth::devserver {

// "/p?a=1" gives "a=1"; a target without '?' gives an empty query.
std::string QueryOf(std::string_view target) {
    auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string() : std::string(target.substr(mark + 1));
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when two hex digits follow, e.g. "%41" becomes 'A', while "%4" or
        // "%zz" stay as written. '+' is left as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

QueryFields SplitQuery(std::string_view query) {
    QueryFields fields;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view segment = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty segments, as in "a=1&&b=2" or after a trailing '&', are skipped. A segment with no
        // '=' keeps an empty value, and repeated keys stay as separate fields in order.
        if (segment.empty()) {
            continue;
        }
        auto eq = segment.find('=');
        QueryField field;
        field.key = PercentDecode(segment.substr(0, eq));
        if (eq != std::string_view::npos) {
            field.value = PercentDecode(segment.substr(eq + 1));
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

std::vector<std::string> KeysOf(const QueryFields& fields) {
    std::vector<std::string> keys;
    keys.reserve(fields.size());
    for (const auto& field : fields) {
        keys.push_back(field.key);
    }
    return keys;
}

// The first field with the key wins. The pointer refers into fields and is good only while fields
// lives unchanged.
const std::string* FindValue(const QueryFields& fields, std::string_view key) {
    for (const auto& field : fields) {
        if (field.key == key) {
            return &field.value;
        }
    }
    return nullptr;
}

}  // namespace varkoth::devserver
