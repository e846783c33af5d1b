#pragma once

// Wall-clock timing for the tests that hold hostile input to linear cost: each compares
// the time of a hostile input with that of a plainly linear input of the same size, so
// the bound holds on a slow or loaded machine as well as on a fast one.

#include <chrono>

namespace orvanta::test {

// Milliseconds that one call of `work()` takes.
template <typename Work>
double millisecondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace orvanta::test
