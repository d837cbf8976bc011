#pragma once
// A clock that moves a step each time it is read, and lets a test's server wait for the next read. The
// HTTP agent reads it once a round, so a server that sends one byte per read hands over at most one byte
// per step of time, whatever the machine's load does to the real moments: "one byte a second" without
// the seconds.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/system.hpp"

namespace zorvane::test {

class PacedClock final : public platform::Clock {
public:
    explicit PacedClock(std::chrono::seconds step) : step_(step) { platform::set_clock(this); }
    ~PacedClock() override { platform::set_clock(nullptr); }
    PacedClock(const PacedClock&) = delete;
    PacedClock& operator=(const PacedClock&) = delete;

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
            at_ += step_;
            ++reads_;
            at = at_;
        }
        read_.notify_all();
        return at;
    }
    std::chrono::seconds step_;
    std::mutex mutex_;
    std::condition_variable read_;
    std::chrono::steady_clock::time_point at_{};
    std::uint64_t reads_ = 0;
};

// Sends the bytes one per read of the clock, until all are sent or the connection is gone.
template <class Connection>
void send_paced(Connection& conn, PacedClock& clock, const std::string& bytes) {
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
