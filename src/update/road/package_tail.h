// What an unpacker reads of a 7z package before its first entry, fetched
// ahead of the package with ranged requests (RFC 9110 section 14): the
// 32-byte start header, then the end header it names and, when 7-Zip packed
// that header, the packed stream just before it. With these on disk the
// package can be unpacked while the rest of it arrives in plain order.
//
// Asked once a plain answer has named the package's length and validator:
// every request carries If-Range with that validator, and every answer must
// be a 206 for exactly the range asked of a package of that length with that
// validator; anything else, or a tail over maxTail, gives nothing, and the
// caller fetches the package as it always did. Writes no journal line and
// nothing to disk. Its bytes count as the download's (DownloadState), so the
// watchdog judges a tail that stalls or trickles as it judges the download,
// and stops it through the run's stop request. Update worker only; ends
// early when the run is stopped or the caches are being cleared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/launcher.h"

namespace varkoth {

struct PackageTail {
    std::uint64_t length = 0;  // the whole package
    std::string validator;     // strong ETag or Last-Modified of the answers
    std::string start;         // bytes [0, 32)
    std::uint64_t tailBegin = 0;
    std::string tail;  // bytes [tailBegin, length)
};

std::optional<PackageTail> FetchPackageTail(Launcher& launcher, const std::string& address,
                                            std::uint64_t length, const std::string& validator,
                                            std::uint64_t maxTail);

}  // namespace varkoth
