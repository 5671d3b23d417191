// A stand-in download for the unpacker's arriving mode: a thread writes a
// package into a file piece by piece, in a given order, and tells each piece
// over the arrival socket while the real unpacker unpacks the growing file.
// Test support only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/extract_package.h"
#include "archive/package_arrival.h"
#include "archive/seven_zip_layout.h"

namespace varkoth::test {

// How the "download" writes the package: every range in order, then the end
// (or, when it fails, only the ranges before failAt and no end).
struct Download {
    std::vector<ByteRange> pieces;
    std::size_t failAt = SIZE_MAX;
};

// The fast road's order: start header, tail, then the body front to back.
inline Download RangedOrder(const std::string& package, std::uint64_t piece) {
    const auto header = EndHeaderRange(std::string_view(package).substr(0, 32), package.size());
    const auto tail = TailRange(std::string_view(package).substr(header->begin, header->size()),
                                *header, package.size());
    Download d;
    d.pieces = {{0, 32}, *tail};
    for (std::uint64_t at = 32; at < tail->begin; at += piece)
        d.pieces.push_back({at, std::min(at + piece, tail->begin)});
    return d;
}

inline Download PlainOrder(const std::string& package, std::uint64_t piece) {
    Download d;
    for (std::uint64_t at = 0; at < package.size(); at += piece)
        d.pieces.push_back({at, std::min<std::uint64_t>(at + piece, package.size())});
    return d;
}

// Writes the package into path as download says, telling each range, while
// the unpacker unpacks it below out; returns the unpacker's code.
inline int UnpackWhileArriving(const std::string& package, const Download& download,
                               const std::string& path, const std::string& out,
                               ExtractOptions options = {}) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::thread downloader([&] {
        ArrivalSender sender(fds[0]);
        for (std::size_t i = 0; i < download.pieces.size() && i < download.failAt; ++i) {
            const ByteRange r = download.pieces[i];
            ASSERT_EQ(
                ::pwrite(file, package.data() + r.begin, r.size(), static_cast<off_t>(r.begin)),
                static_cast<ssize_t>(r.size()));
            sender.Arrived(r.begin, r.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // An unpacker that has all it needs may be gone before the end
        // record: that is no failure of the download.
        if (download.failAt == SIZE_MAX)
            sender.End(package.size(), 10000);
    });  // the sender closes its end when it goes
    options.arrival = fds[1];
    options.arrivingSize = package.size();
    const int code = ExtractPackage(out, path, options);
    downloader.join();
    ::close(fds[1]);
    ::close(file);
    return code;
}

}  // namespace varkoth::test
