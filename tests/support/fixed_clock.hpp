/*
 * Registers itself as the platform clock for its lifetime and reads both system and steady time
 * from one atomic time point, so set, advance or a slept interval moves both together. With two
 * alive at once the later one replaces the first, and destroying either leaves no clock set.
 */
#pragma once
// A clock that stands still at a chosen time until a test moves it; sleeping only moves it on.
#include <atomic>
#include <chrono>

#include "platform/system.hpp"

namespace zorvane::test {

class FixedClock final : public platform::Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point at) : now_(at) { platform::set_clock(this); }
    ~FixedClock() override { platform::set_clock(nullptr); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    // Returned as a prvalue, so guaranteed elision builds it in the caller's object and the
    // pointer given to set_clock is that object's.
    static FixedClock at_seconds(long long seconds_since_1970) {
        return FixedClock(std::chrono::system_clock::time_point(std::chrono::seconds(seconds_since_1970)));
    }

    std::chrono::system_clock::time_point now() override { return now_.load(); }
    std::chrono::steady_clock::time_point steady_now() override {
        return std::chrono::steady_clock::time_point(now_.load().time_since_epoch());
    }
    void sleep_for(std::chrono::milliseconds d) override { advance(d); }

    void set(std::chrono::system_clock::time_point at) { now_.store(at); }
    void advance(std::chrono::milliseconds d) { now_.store(now_.load() + d); }

private:
    std::atomic<std::chrono::system_clock::time_point> now_;
};

}  // namespace zorvane::test
