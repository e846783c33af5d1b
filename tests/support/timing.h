#pragma once

// Wall-clock timing for the tests that hold hostile input to linear cost: each compares
// the time of a hostile input with that of a plainly linear input of the same size, so
// the bound holds on a slow or loaded machine as well as on a fast one.

#include <algorithm>
#include <chrono>

namespace orvanta::test {

// The least of three timings of `work()`, in milliseconds: on a loaded machine one call
// may be stalled by another process, three in a row seldom are. `work` must give the same
// result each time it runs.
template <typename Work>
double millisecondsOf(Work&& work) {
    constexpr int runs = 3;
    double fastest = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        fastest = run == 0 ? elapsed : std::min(fastest, elapsed);
    }
    return fastest;
}

}  // namespace orvanta::test
