// Fetching some byte ranges of a package (the packed streams of the 7z
// folders a repair needs) into a file with holes, with ranged requests
// (RFC 9110 section 14), so a broken file of a large installation costs
// the folders that hold it rather than the whole package.
//
// StartSparsePackage makes the file at the package's whole length, without
// data, and writes the bytes the caller already holds (the start header and
// tail, fetched as update/road/package_tail.h fetches them) at their offsets, so
// the confined unpacker can map the package (archive/package_map.h);
// FetchFolders then writes each range into it as it arrives. Ranges that overlap or lie close
// together are asked for as one. Every request carries If-Range with the validator the tail was
// fetched with, and every answer must be a 206 for exactly the range asked
// of a package of that length with that validator:
//   - a 200 with the same validator and length: the server does not serve
//     ranges (kRangesRefused; the caller fetches the package whole);
//   - a 200 or 206 with another validator or length, or a 416: the package
//     changed on the server since the tail was fetched (kChanged);
//   - anything else, a short body or a failed write: kFailed.
// A refused or changed answer is cut off at once, so its body is not
// fetched. The bytes count as the download's (DownloadState), so the
// watchdog judges a fetch that stalls as it judges a download, and the run's
// stop request or runFlag "0" end it (kStopped). Requests go through the
// settings' proxy and no faster than VARKOTH_MAX_RATE. Writes no journal
// line; nothing is synced (the file is the run's scratch). Update worker
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/launcher.h"

namespace varkoth {

struct FetchRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the last byte
    bool operator==(const FetchRange&) const = default;
};

// Bytes of the package already in hand.
struct HeldPiece {
    std::uint64_t offset = 0;
    std::string bytes;
};

// Makes (or replaces) the file at path, length bytes long with holes, and
// writes the pieces at their offsets. False when a piece lies past length
// or the file cannot be made or written.
bool StartSparsePackage(const std::string& path, std::uint64_t length,
                        const std::vector<HeldPiece>& held);

struct FolderFetch {
    std::string address;             // the package's address
    std::uint64_t length = 0;        // its whole length
    std::string validator;           // strong ETag or Last-Modified of its answers
    std::vector<FetchRange> ranges;  // within [0, length)
    std::string path;                // the file StartSparsePackage made
    // The share of the ranges' bytes fetched, 0 to 100, when it changes; on
    // the calling thread.
    std::function<void(int percent)> progress;
};

enum class FetchOutcome { kDone, kRangesRefused, kChanged, kFailed, kStopped };

struct FetchedFolders {
    FetchOutcome outcome = FetchOutcome::kFailed;
    std::uint64_t fetchedBytes = 0;  // body bytes received, whatever the outcome
    std::uint64_t requests = 0;
    std::string failure;  // a short English phrase for the journal; empty when done
};

// The ranges as they are asked for: in order, merged where they overlap or
// lie less than kRangeGap bytes apart, empty ones dropped.
inline constexpr std::uint64_t kRangeGap = 64 * 1024;
std::vector<FetchRange> MergedRanges(std::vector<FetchRange> ranges);

FetchedFolders FetchFolders(Launcher& launcher, const FolderFetch& fetch);

}  // namespace varkoth
