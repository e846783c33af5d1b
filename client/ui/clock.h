#pragma once

// The client's time source, as a seam: the App reads its seconds since start from a
// Clock, the window gives the widget core its timer steps from it, and tests pin it with
// a ManualClock so that spinners and fades draw the same frame every run.
//
// Times are double seconds: a tray client runs for weeks, and a float since start loses
// its milliseconds after a few hours (animations would step, then stop).

#include <chrono>
#include <cmath>

namespace orvanta::ui {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the clock was made; never goes back.
    virtual double seconds() const = 0;
};

class SteadyClock : public Clock {
public:
    double seconds() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Stands still until told to move.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 0) : now_(start) {}
    double seconds() const override { return now_; }
    void advance(double seconds) { now_ += seconds; }
    void set(double seconds) { now_ = seconds; }

private:
    double now_;
};

// The spinners' phase at a time: its fractional part, in [0, 1).
inline double phaseAt(double seconds) {
    const double phase = seconds - std::floor(seconds);
    return phase < 1 ? phase : 0;
}

}  // namespace orvanta::ui
