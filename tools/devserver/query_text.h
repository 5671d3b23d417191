// Query texts as the launcher sends them. The launcher composes its addresses
// by plain concatenation in a fixed key order, so the order of the keys is part
// of what an operator checks: these helpers keep it, which a key-sorted map
// would lose.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varkoth::devserver {

struct QueryField {
    std::string key;
    std::string value;  // percent-decoded; '+' stays '+'
};
using QueryFields = std::vector<QueryField>;

// The text after the first '?' of a request target, empty when there is none.
std::string QueryOf(std::string_view target);

// Splits a query at every '&'; each segment's key is the text before its first
// '=' and its value the decoded text after it. Empty segments are dropped.
QueryFields SplitQuery(std::string_view query);

// %XX sequences replaced by their byte; malformed sequences stay as they are.
std::string PercentDecode(std::string_view text);

std::vector<std::string> KeysOf(const QueryFields& fields);

// The value of the first field with this key, or nullptr.
const std::string* FindValue(const QueryFields& fields, std::string_view key);

}  // namespace varkoth::devserver
