/*
 * Turns sorted, duplicate-free entry indices into comma-separated runs such as "0-4,9", cut into
 * arguments of at most kMaxEntryListArgument bytes, and reads such arguments back. ReadEntryList
 * appends to one vector across calls, so the arguments must be read in the order they were made;
 * each run must start above the last entry already held.
 */
#include "archive/entry_list.h"

#include <charconv>

namespace varkoth {

std::vector<std::string> EntryListArguments(std::span<const std::uint64_t> entries) {
    std::vector<std::string> arguments;
    std::string text;
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t last = i;
        // Extends the run while the next index is one more: 3,4,5,8 gives "3-5" and then "8".
        while (last + 1 < entries.size() && entries[last + 1] == entries[last] + 1)
            ++last;
        std::string run = std::to_string(entries[i]);
        if (last > i)
            run += "-" + std::to_string(entries[last]);
        // A run that would push the argument past the limit starts a new argument; one run alone
        // is never split.
        if (!text.empty() && text.size() + 1 + run.size() > kMaxEntryListArgument) {
            arguments.push_back(std::move(text));
            text.clear();
        }
        text += (text.empty() ? "" : ",") + run;
        i = last + 1;
    }
    if (!text.empty())
        arguments.push_back(std::move(text));
    return arguments;
}

bool ReadEntryList(std::string_view text, std::vector<std::uint64_t>& entries) {
    auto number = [&text](std::uint64_t& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end == text.data())
            return false;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        return true;
    };
    // An empty text fails, because number finds no digit.
    for (bool first = true; first || !text.empty(); first = false) {
        if (!first) {
            if (text.front() != ',')
                return false;
            text.remove_prefix(1);
        }
        std::uint64_t begin = 0;
        if (!number(begin))
            return false;
        std::uint64_t last = begin;
        if (!text.empty() && text.front() == '-') {
            text.remove_prefix(1);
            // Rejects "5-5" and "5-3", so a pair always names at least two entries.
            if (!number(last) || last <= begin)
                return false;
        }
        // The count is checked without overflow: with 10 entries held and a limit of 2^24, a run
        // may add at most 2^24 - 10.
        if ((!entries.empty() && begin <= entries.back()) ||
            last - begin >= kMaxListedEntries - entries.size())
            return false;
        // Stopping at e == last before incrementing keeps a run ending at UINT64_MAX from
        // wrapping.
        for (std::uint64_t e = begin;; ++e) {
            entries.push_back(e);
            if (e == last)
                break;
        }
    }
    return true;
}

}  // namespace varkoth
