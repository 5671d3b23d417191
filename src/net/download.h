// Package download into a file. What the download says goes to its
// observer (its journal lines and percentages); what it needs of the run is
// in its options (the settings it obeys, the watchdog's counters and stop,
// the caches' clearing). The stall watchdog is a UI timer of the launcher's.
//
// The transfer speaks http and https only (also across redirects), verifies
// certificates, and is a failure (0) whenever the file may be incomplete or
// wrong: a status other than 200, an announced length over the download
// ceiling setting (refused before the file is made), a body shorter than its
// Content-Length, a body longer than announced (never written past the
// announced length), a body without a length that passes the ceiling, a
// write error, or no byte at all for noDataTimeoutSeconds. A partly written
// file stays on disk; the next attempt replaces it, or continues it (below).
//
// The answer's headers are judged (journal lines, status test, file) when
// they arrive, before any body byte.
//
// Continuing (DownloadOptions::resumeKey): a download of a package keeps what
// arrives (net/kept_part.h) and continues a kept part of the same package
// with "Range: bytes=N-" and "If-Range: <validator>". A 206 whose
// Content-Range starts at N and runs to the end of the same length appends
// (journaled "Resume download from byte N"); a 200 starts over; a 416 or any
// other Content-Range asks once more for the whole package. Every request
// goes through the proxy of the settings and, when VARKOTH_MAX_RATE is set,
// no faster than that.
//
// Percentages (0 to 100) reach the observer only when they change, in order,
// on the download's thread. Without a Content-Length (or with 0) nothing can
// be divided: 0 is sent with the first bytes and 100 once the transfer has
// completed. Kept bytes count as done: a continued download first sends the
// progress milestones its kept bytes have passed, then carries on from there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/download_state.h"
#include "core/settings.h"

namespace varkoth {

class DigestSink;
struct Launcher;

// A package file that already holds bytes past its front (fetched ahead,
// update/road/package_tail.h) while it is unpacked as it arrives.
struct ArrivingFile {
    // Told of each range once its bytes are in the file, in order from 0.
    std::function<void(std::uint64_t offset, std::uint64_t length)> written;
};

// The percentages below 100 that the progress operation acts on (the
// progress-start report at 1, the "pro" lines), in order: a continued
// download passes the ones its kept bytes have reached at once.
inline constexpr int kProgressMilestones[] = {1, 21, 40, 60, 80};

// What a download tells the run it serves.
struct DownloadObserver {
    // The download's own journal lines, as the run writes them.
    std::function<void(std::string_view line)> journal;
    // Each new percentage, in order.
    std::function<void(int percent)> progress;
};

// How a download ended.
enum class DownloadResult {
    kComplete,   // every byte of the answer is in the file
    kCancelled,  // the caches are being cleared: the run ends without a word
    kStopped,    // the watchdog stopped it: the run asks the player
    kFailed,     // the file may be incomplete or wrong (journaled, or the caller's admit said no)
};

struct DownloadOptions {
    // The settings every package download obeys.
    ProxySettings proxy;
    std::string userAgent;
    std::uint64_t ceiling = std::uint64_t{8} << 30;  // most bytes of a package
    std::uint64_t maxRate = 0;                       // bytes per second; 0: no cap
    long connectTimeoutSeconds = 20;
    int connectRetries = 1;  // further attempts when the connection fails
    long connectBackoffMs = 1000;
    // Long enough that the watchdog (20 seconds) judges a stall first; this
    // ends a download that never receives anything.
    long noDataTimeoutSeconds = 120;
    // libcurl's receive buffer: the most bytes handed over at once. The
    // percentages are the same whatever the size.
    long chunkBytes = 10240;
    // The watchdog's counters, kept as bytes are written (cleared first, so
    // it never judges this download by an earlier one's bytes); none: none.
    DownloadState* counters = nullptr;
    // The watchdog's stop (kStopped) and the caches' clearing (kCancelled),
    // looked at before each chunk and about once a second.
    std::stop_token stop;
    const std::atomic<bool>* cancelled = nullptr;
    // The package path without its run counter (kept_part.h); empty: the file
    // is made afresh and nothing is kept for a later attempt.
    std::string resumeKey;
    // Asked once the answer says how many bytes are coming, before the first
    // of them is written (and before a kept part is dropped); false ends the
    // download with kFailed and no journal line of its own.
    std::function<bool(std::uint64_t comingBytes)> admit;
    // Fed with every byte written to the file, started over when the file is
    // created (a continued download first feeds it the kept bytes); after a
    // download it holds the digests of the whole file's bytes.
    DigestSink* digests = nullptr;
    // Asked once a fresh answer (not a continued kept part) has been judged
    // and admitted, before its first byte is written, when it names the
    // package's length and a validator and the server does not refuse
    // ranges. A file returned already holds bytes of that package past its
    // front: they stay, and the file is told of each range written. Such a
    // file is no beginning of the package, so its kept part (resumeKey)
    // names the front that arrived in order (kept_part.h): 0 before the
    // first byte lands, then again each time the front has grown a few
    // MiB, always after the bytes it names are written. A launcher killed
    // meanwhile keeps that front; the next download cuts the file to it and
    // continues from there. When the transfer ends the file is cut to the
    // bytes that arrived in order and the record names the whole file.
    std::function<ArrivingFile*(std::uint64_t length, const std::string& validator)> arrive;
};

// Blocks until the transfer has ended; any thread but the UI thread.
DownloadResult DownloadFile(const std::string& address, const std::string& path,
                            const DownloadOptions& options, const DownloadObserver& observer);

// The options of the launcher's package downloads: its settings, the
// watchdog's counters and the running update's stop, the caches' clearing.
DownloadOptions LauncherDownloadOptions(Launcher& launcher);

// One tick of the watchdog, on the UI thread, once a second while a package
// installation downloads (timer id 1). Journals "__<bytes>===<delta>" for
// every download that has written bytes; on the 20th tick in a row without
// progress, or when fewer bytes than the rate floor setting times 60 came in
// the last 60 ticks (journaled "Download too slow, ..."), it stops timer 1
// and asks the run to stop (RunState::RequestStop; the run shows the prompt once the
// transfer has stopped).
void DownloadWatchdog(Launcher& launcher);

// Creates every folder on the way to the file path (never one of the file's
// own name). Failures are left to the file creation to report.
void MakeFolders(const std::string& path);

// total * 100 / length, truncated, for 0 < length and total <= length;
// never divides by zero and never exceeds 100.
int DownloadPercent(std::uint64_t total, std::uint64_t length);

}  // namespace varkoth
