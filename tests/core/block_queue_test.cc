#include "core/block_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varkoth {
namespace {

using Seen = std::vector<std::pair<std::int64_t, std::string>>;

// Blocks of every size (none, smaller than a kept buffer, larger than the
// whole budget) reach the consumer whole, in order, with their tags, also
// after a Drain and when the queue goes away with blocks still waiting.
TEST(BlockQueueTest, ConsumesEveryBlockInOrder) {
    Seen seen;
    Seen pushed;
    {
        BlockQueue queue(64 * 1024, [&](std::int64_t tag, std::string_view bytes) {
            seen.emplace_back(tag, std::string(bytes));
        });
        std::int64_t tag = 0;
        auto push = [&](std::string bytes) {
            queue.Push(tag, bytes);
            if (!bytes.empty())
                pushed.emplace_back(tag, std::move(bytes));
            ++tag;
        };
        for (std::size_t size : {1, 0, 5000, 200'000, 17, 64 * 1024, 64 * 1024 + 1})
            push(std::string(size, static_cast<char>('a' + tag)));
        queue.Drain();
        EXPECT_EQ(seen, pushed);
        for (int i = 0; i < 300; ++i)
            push(std::string(1000 + 97 * static_cast<std::size_t>(i), static_cast<char>(i)));
    }
    EXPECT_EQ(seen, pushed);
}

// While the consumer is stuck, the producer stops once the budget is full
// (the block being consumed counts) and goes on when the consumer does.
TEST(BlockQueueTest, ProducerWaitsAtTheBudget) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> pushes = 0;
    BlockQueue queue(4096, [&](std::int64_t, std::string_view) { released.wait(); });
    std::thread producer([&] {
        for (int i = 0; i < 20; ++i, ++pushes)
            queue.Push(i, std::string(1024, 'x'));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pushes.load() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pushes.load(), 4);
    release.set_value();
    producer.join();
    queue.Drain();
    EXPECT_EQ(pushes.load(), 20);
}

}  // namespace
}  // namespace varkoth
