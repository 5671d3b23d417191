// Waiting for something a window, a page or a process does on its own time:
// polls until done() holds or a generous limit passes.
#pragma once

#include <chrono>
#include <functional>

namespace varkoth::test {

// True when done() held before the limit.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace varkoth::test
