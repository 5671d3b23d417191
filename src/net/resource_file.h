// A small file of the resource server read whole into memory (the signed
// package list and its signature), byte for byte: no text conversion, no
// cut at a zero byte. The same transport as package downloads (http and
// https, certificates verified, at most 5 redirects), the address sent as a
// download's is. Journals nothing: the caller names what failed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/launcher.h"

namespace varkoth {

struct ResourceFileOptions {
    long connectTimeoutSeconds = 20;
    // The whole request, so a server that trickles cannot hold the run.
    long totalTimeoutSeconds = 60;
};

// Update worker only. The body of a complete answer with status 200 of at
// most limit bytes; nothing on any failure (no connection, another status, a
// body cut short or longer than limit, a time-out) and when the run is asked
// to stop (the watchdog, or the caches being cleared). The watchdog's counters are cleared first,
// so it never judges this request by an earlier download's bytes.
std::optional<std::string> FetchResourceFile(Launcher& launcher, const std::string& address,
                                             std::size_t limit, ResourceFileOptions options = {});

}  // namespace varkoth
