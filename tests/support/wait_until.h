// Waiting for something a server, a window or a process does on its own
// time: polls until done() holds or the limit passes. The limit is generous
// and only reached when a test fails; it is never what a test checks.
#pragma once

#include <chrono>
#include <thread>

namespace varkoth::test {

inline constexpr std::chrono::seconds kPatience{30};

// True when done() held before the limit.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit = kPatience,
               std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace varkoth::test
