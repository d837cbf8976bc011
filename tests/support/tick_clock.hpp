#pragma once
// A clock that moves only when slept on, and lets the test act at each sleep: another job or
// program doing its part while the operation under test waits. Sleeping takes no real time.
#include <chrono>
#include <functional>
#include <mutex>

#include "platform/system.hpp"

namespace zorvane::test {

class TickClock final : public platform::Clock {
public:
    TickClock() { platform::set_clock(this); }
    ~TickClock() override { platform::set_clock(nullptr); }
    TickClock(const TickClock&) = delete;
    TickClock& operator=(const TickClock&) = delete;

    std::chrono::system_clock::time_point now() override {
        return std::chrono::system_clock::time_point(slept_total());
    }
    std::chrono::steady_clock::time_point steady_now() override {
        return std::chrono::steady_clock::time_point(slept_total());
    }
    // Moves the clock on, then calls on_sleep with the number of sleeps so far (outside the lock,
    // on the sleeping thread).
    void sleep_for(std::chrono::milliseconds d) override {
        int count = 0;
        {
            std::lock_guard lock(mutex_);
            slept += d;
            count = ++sleeps;
        }
        if (on_sleep) on_sleep(count);
    }
    std::chrono::milliseconds slept_total() {
        std::lock_guard lock(mutex_);
        return slept;
    }

    // Read them only while nothing sleeps; set on_sleep before the operation starts.
    std::chrono::milliseconds slept{0};
    int sleeps = 0;
    std::function<void(int)> on_sleep;

private:
    std::mutex mutex_;
};

}  // namespace zorvane::test
