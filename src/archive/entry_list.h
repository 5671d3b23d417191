// The entries a caller chooses to unpack, as the unpacker's --entries
// argument carries them: ascending runs of indices, "first-last" or a lone
// index, separated by ",", each run after the one before
// ("0-4,9,12-13"). Several arguments are read as one list, so a long list is
// cut into arguments the kernel takes (each at most kMaxEntryListArgument
// bytes).
//
// Plain functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varkoth {

inline constexpr std::size_t kMaxEntryListArgument = 64 * 1024;
// The most entries a list may name: as many as a package may hold.
inline constexpr std::uint64_t kMaxListedEntries = 1 << 24;

// The arguments for entries (sorted, each once); none for an empty list.
std::vector<std::string> EntryListArguments(std::span<const std::uint64_t> entries);

// Adds the entries of one argument to entries, which holds those of the
// arguments before it; false (entries then unusable) for text not of the
// form above, runs out of order or more than kMaxListedEntries entries.
bool ReadEntryList(std::string_view text, std::vector<std::uint64_t>& entries);

}  // namespace varkoth
