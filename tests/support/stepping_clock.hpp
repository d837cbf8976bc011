#pragma once
// A clock that moves a step each time it is read while it is started. The HTTP agent reads it once a
// round, so a silent server meets the real time-outs after a few rounds instead of real seconds, and a
// server that sends one byte per read (send_paced) hands over at most one byte per step of time,
// whatever the machine's load does to the real moments: "one byte a second" without the seconds.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/system.hpp"

namespace zorvane::test {

class SteppingClock final : public platform::Clock {
public:
    enum class Start { later, now };
    explicit SteppingClock(std::chrono::seconds step, Start start = Start::later)
        : step_(step), stepping_(start == Start::now) {
        platform::set_clock(this);
    }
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

    std::uint64_t reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Waits, for real but at most `limit`, until the clock has been read more than `seen` times.
    bool wait_for_read(std::uint64_t seen, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return read_.wait_for(lock, limit, [&] { return reads_ > seen; });
    }

private:
    std::chrono::steady_clock::time_point read() {
        std::chrono::steady_clock::time_point at;
        {
            std::lock_guard lock(mutex_);
            if (stepping_) at_ += step_;
            ++reads_;
            at = at_;
        }
        read_.notify_all();
        return at;
    }
    std::chrono::seconds step_;
    std::atomic<bool> stepping_;
    std::mutex mutex_;
    std::condition_variable read_;
    std::chrono::steady_clock::time_point at_{};
    std::uint64_t reads_ = 0;
};

// Sends the bytes one per read of the clock, until all are sent or the connection is gone.
template <class Connection>
void send_paced(Connection& conn, SteppingClock& clock, const std::string& bytes) {
    std::uint64_t seen = clock.reads();
    for (char c : bytes) {
        while (!clock.wait_for_read(seen, std::chrono::milliseconds(100))) {
            if (!conn.open()) return;
        }
        seen = clock.reads();
        conn.send(std::string(1, c));
    }
}

}  // namespace zorvane::test
