#pragma once
// A clock that stands still until started, then moves on a step each time it is read. The HTTP agent reads
// it once a round, so a silent server meets the real time-outs after a few rounds instead of real seconds.
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/system.hpp"

namespace zorvane::test {

class SteppingClock final : public platform::Clock {
public:
    explicit SteppingClock(std::chrono::seconds step) : step_(step) { platform::set_clock(this); }
    ~SteppingClock() override { platform::set_clock(nullptr); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

    void start() { stepping_ = true; }
    void stop() { stepping_ = false; }

    std::chrono::system_clock::time_point now() override {
        return std::chrono::system_clock::time_point(read().time_since_epoch());
    }
    std::chrono::steady_clock::time_point steady_now() override { return read(); }
    void sleep_for(std::chrono::milliseconds d) override {
        std::lock_guard lock(mutex_);
        at_ += d;
    }

private:
    std::chrono::steady_clock::time_point read() {
        std::lock_guard lock(mutex_);
        if (stepping_) at_ += step_;
        return at_;
    }
    std::chrono::seconds step_;
    std::atomic<bool> stepping_{false};
    std::mutex mutex_;
    std::chrono::steady_clock::time_point at_{};
};

}  // namespace zorvane::test
