#include "archive/package_arrival.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <utility>
#include <vector>

namespace varkoth {
namespace {

using namespace std::chrono_literals;

TEST(ArrivedRangesTest, MergesRangesInAnyOrder) {
    struct Case {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> added;  // offset, length
        std::uint64_t from;
        std::uint64_t there;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{{0, 10}}, 0, 10},
        {{{0, 10}}, 4, 6},
        {{{0, 10}}, 10, 0},
        {{{20, 10}, {0, 10}}, 0, 10},            // a gap
        {{{20, 10}, {0, 10}, {10, 10}}, 0, 30},  // the gap filled: touching ranges join
        {{{5, 10}, {0, 8}, {12, 1}}, 0, 15},     // overlapping
        {{{0, 100}, {10, 5}}, 50, 50},           // inside another
        {{{0, 5}, {7, 3}, {4, 4}}, 1, 9},
    };
    for (const Case& c : cases) {
        ArrivedRanges ranges;
        for (const auto& [offset, length] : c.added)
            ranges.Add(offset, length);
        EXPECT_EQ(ranges.There(c.from), c.there) << "case from " << c.from;
    }
}

TEST(ArrivedRangesTest, AReaderWaitsForEveryByteItAsksFor) {
    ArrivedRanges ranges;
    ranges.Add(0, 32);  // the start header
    std::future<std::uint64_t> read =
        std::async(std::launch::async, [&] { return ranges.Wait(100, 50); });
    ranges.Add(100, 20);
    EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout);
    ranges.Add(120, 30);
    EXPECT_EQ(read.get(), 50u);

    // A download that fails lets readers go with what there is.
    read = std::async(std::launch::async, [&] { return ranges.Wait(140, 100); });
    EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout);
    ranges.End(false);
    EXPECT_EQ(read.get(), 10u);
    EXPECT_EQ(ranges.Ended(), std::optional<bool>(false));
    EXPECT_EQ(ranges.Wait(500, 1), 0u);
}

struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    int fds[2] = {-1, -1};
};

TEST(PackageArrivalTest, TheUnpackerLearnsEveryRangeAndTheEnd) {
    SocketPair pair;
    ArrivedRanges told;
    {
        ArrivalReceiver receiver(pair.fds[1], told);
        ArrivalSender sender(pair.fds[0]);
        // The order of the fast road: start header, tail, then the body.
        sender.Arrived(0, 32);
        sender.Arrived(900, 100);
        for (std::uint64_t offset = 32; offset < 900; offset += 100)
            sender.Arrived(offset, std::min<std::uint64_t>(100, 900 - offset));
        EXPECT_EQ(told.Wait(0, 1000), 1000u);
        EXPECT_TRUE(sender.End(1000, 5000));
        EXPECT_EQ(told.Wait(1000, 1), 0u);  // returns at the end
    }
    EXPECT_EQ(told.Ended(), std::optional<bool>(true));
}

TEST(PackageArrivalTest, AnEndWithMissingBytesOrNoEndIsNoWholeFile) {
    for (bool sendEnd : {true, false}) {
        SocketPair pair;
        ArrivedRanges told;
        {
            ArrivalReceiver receiver(pair.fds[1], told);
            {
                ArrivalSender sender(pair.fds[0]);
                sender.Arrived(0, 500);
                if (sendEnd) {
                    EXPECT_TRUE(sender.End(1000, 5000));
                }
            }  // the sender's end closes
            EXPECT_EQ(told.Wait(0, 1000), 500u);
        }
        EXPECT_EQ(told.Ended(), std::optional<bool>(false)) << "end sent: " << sendEnd;
    }
}

TEST(PackageArrivalTest, TheDownloadNeverWaitsForABusyUnpacker) {
    SocketPair pair;
    int small = 4096;
    ::setsockopt(pair.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ArrivalSender sender(pair.fds[0]);
    // Far more records than the socket holds, none read yet: every call
    // returns at once (else this test hangs), and nothing is lost.
    constexpr std::uint64_t kRanges = 20000;
    for (std::uint64_t i = 0; i < kRanges; ++i)
        sender.Arrived(2 * i, 1);  // never touching, so never merged
    ArrivedRanges told;
    {
        ArrivalReceiver receiver(pair.fds[1], told);
        EXPECT_TRUE(sender.End(2 * kRanges, 10000));
        EXPECT_EQ(told.Wait(2 * kRanges, 1), 0u);  // the end came
    }
    for (std::uint64_t i = 0; i < kRanges; ++i)
        ASSERT_EQ(told.There(2 * i), 1u) << i;
    EXPECT_EQ(told.Ended(), std::optional<bool>(false));  // gaps: not whole
}

TEST(PackageArrivalTest, AnUnpackerThatStopsEarlyNeitherHangsNorBlocksTheSender) {
    SocketPair pair;
    ArrivalSender sender(pair.fds[0]);
    ArrivedRanges told;
    {
        ArrivalReceiver receiver(pair.fds[1], told);
        sender.Arrived(0, 10);
    }  // the unpacker ends before the download
    sender.Arrived(10, 10);
    EXPECT_FALSE(sender.End(20, 1000));
}

}  // namespace
}  // namespace varkoth
