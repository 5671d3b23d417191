/*
 * Tracks which byte ranges of a growing package file are on disk and carries that across a socket.
 * ArrivedRanges keeps merged ranges under a mutex and wakes waiting readers. ArrivalSender merges
 * reported ranges and writes them as fixed 17-byte records, ending with an end record; it blocks
 * only in End, up to its timeout. ArrivalReceiver reads those records on its own thread into Add
 * and End of an ArrivedRanges. The first verdict passed to End sticks.
 */
#include "archive/package_arrival.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace varkoth {

namespace {

constexpr std::size_t kRecordSize = 17;
constexpr char kArrived = 'A';
constexpr char kEnd = 'E';

// Adds [begin, end) to disjoint, non-touching ranges, merging what it meets.
void Merge(std::map<std::uint64_t, std::uint64_t>& ranges, std::uint64_t begin, std::uint64_t end) {
    // Example: with ranges [0,10) and [20,30), adding [10,20). upper_bound gives [20,30), and the
    // earlier range ends at 10 >= 10, so the walk starts there. Both are erased and [0,30) is
    // stored. Touching ranges merge, so one range always spans a contiguous run.
    auto it = ranges.upper_bound(begin);
    if (it != ranges.begin() && std::prev(it)->second >= begin)
        --it;
    while (it != ranges.end() && it->first <= end) {
        begin = std::min(begin, it->first);
        end = std::max(end, it->second);
        it = ranges.erase(it);
    }
    ranges.emplace(begin, end);
}

std::string Record(char kind, std::uint64_t a, std::uint64_t b) {
    std::string record(kRecordSize, '\0');
    record[0] = kind;
    // Each number is stored lowest byte first after the one kind byte: a in bytes 1 to 8, b in
    // bytes 9 to 16.
    for (int i = 0; i < 8; ++i) {
        record[1 + static_cast<std::size_t>(i)] = static_cast<char>(a >> (8 * i));
        record[9 + static_cast<std::size_t>(i)] = static_cast<char>(b >> (8 * i));
    }
    return record;
}

std::uint64_t Number(const char* bytes) {
    std::uint64_t value = 0;
    // Reads that layout back, starting from the highest byte.
    for (int i = 7; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

}  // namespace

void ArrivedRanges::Add(std::uint64_t offset, std::uint64_t length) {
    // Empty ranges, and ones whose end would wrap past 2^64, are ignored.
    if (length == 0 || offset + length < offset)
        return;
    {
        std::lock_guard lock(mutex_);
        Merge(ranges_, offset, offset + length);
    }
    changed_.notify_all();
}

void ArrivedRanges::End(bool whole) {
    {
        std::lock_guard lock(mutex_);
        // Only the first verdict counts, so an End(false) after a whole file cannot undo it.
        if (!ended_)
            ended_ = whole;
    }
    changed_.notify_all();
}

std::uint64_t ArrivedRanges::Wait(std::uint64_t offset, std::uint64_t length) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const std::uint64_t there = ThereLocked(offset);
        // Once ended, readers get what is there, possibly short of length, instead of waiting
        // forever.
        if (there >= length || ended_)
            return std::min(there, length);
        changed_.wait(lock);
    }
}

std::uint64_t ArrivedRanges::There(std::uint64_t offset) const {
    std::lock_guard lock(mutex_);
    return ThereLocked(offset);
}

std::optional<bool> ArrivedRanges::Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::uint64_t ArrivedRanges::ThereLocked(std::uint64_t offset) const {
    // Takes the last range starting at or before offset; since ranges never touch, its end is
    // where contiguous data stops. With [0,100), There(40) is 60 and There(100) is 0.
    auto it = ranges_.upper_bound(offset);
    if (it == ranges_.begin())
        return 0;
    --it;
    return it->second > offset ? it->second - offset : 0;
}

ArrivalSender::ArrivalSender(int fd) : fd_(fd) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

ArrivalSender::~ArrivalSender() {
    ::close(fd_);
}

void ArrivalSender::Arrived(std::uint64_t offset, std::uint64_t length) {
    if (gone_ || length == 0 || offset + length < offset)
        return;
    Merge(unsent_, offset, offset + length);
    // With a zero timeout, whatever the socket cannot take now stays merged in unsent_ for a later
    // call.
    Flush(0);
}

bool ArrivalSender::End(std::uint64_t size, int timeoutMs) {
    // The end record goes only after every range, so the receiver judges wholeness with all ranges
    // in hand.
    if (!Flush(timeoutMs) || !unsent_.empty())
        return false;
    partial_ = Record(kEnd, size, 0);
    return Flush(timeoutMs);
}

// Sends the record in hand, then the unsent ranges, while the socket takes
// them; waits up to timeoutMs for room. True when everything went.
bool ArrivalSender::Flush(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!gone_ && (!partial_.empty() || !unsent_.empty())) {
        // A record taken in part is finished before the next starts, keeping the stream in 17-byte
        // frames. Ranges go lowest first.
        if (partial_.empty()) {
            partial_ = Record(kArrived, unsent_.begin()->first,
                              unsent_.begin()->second - unsent_.begin()->first);
            unsent_.erase(unsent_.begin());
        }
        const ssize_t sent =
            ::send(fd_, partial_.data(), partial_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            partial_.erase(0, static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{fd_, POLLOUT, 0};
            // With no time left, or poll timing out or failing, the flush ends with data still
            // pending.
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            continue;
        }
        // Any other result, including 0 bytes taken, marks the receiver gone; later calls send
        // nothing.
        gone_ = true;  // the receiver closed its end
    }
    return !gone_;
}

ArrivalReceiver::ArrivalReceiver(int fd, ArrivedRanges& ranges)
    : fd_(fd), ranges_(ranges), thread_([this] { Receive(); }) {}

void ArrivalReceiver::WaitForEnd() {
    if (thread_.joinable())
        thread_.join();
}

ArrivalReceiver::~ArrivalReceiver() {
    if (thread_.joinable()) {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
    }
    ::close(fd_);
}

void ArrivalReceiver::Receive() {
    char record[kRecordSize];
    for (;;) {
        std::size_t have = 0;
        // A record may arrive in pieces; reading continues until all 17 bytes are in.
        while (have < kRecordSize) {
            const ssize_t n = ::recv(fd_, record + have, kRecordSize - have, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ranges_.End(false);  // closed before the end: the download failed
                return;
            }
            have += static_cast<std::size_t>(n);
        }
        // a is the range offset or the announced size; b is the range length.
        const std::uint64_t a = Number(record + 1), b = Number(record + 9);
        if (record[0] == kArrived) {
            ranges_.Add(a, b);
        } else {
            // The end, or a record this side does not know: whole only when
            // every byte of the announced size has been told.
            ranges_.End(record[0] == kEnd && ranges_.There(0) >= a);
            return;
        }
    }
}

}  // namespace varkoth
