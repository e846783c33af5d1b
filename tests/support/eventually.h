#pragma once

// Polls a condition that another thread makes true, for the tests of threaded code.

#include <chrono>
#include <thread>

namespace orvanta::test {

// True as soon as `condition()` holds; false when it still does not after `bound`.
// The condition is asked once more at the bound, so a late success still counts.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound,
                std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace orvanta::test
