/*
 * A Shell that records, under one mutex, what the dispatcher sends it, so a test thread can read
 * it back. answer, emit and request_exit append to their lists and wake any waiter on the
 * condition variable, and wait_answer and wait_exit block until the entry they look for appears.
 * fatal_message and set_clipboard only record and wake nobody. The getters return copies taken
 * under the lock.
 */
#pragma once
// A shell that records what the command layer hands it, for the dispatcher tests.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace zorvane::shell::testing {

// An answer read back: its body parsed, and the text as the page receives it.
struct Answered {
    bool ok = true;
    Json value;
    std::string json;
};
inline Answered answered(const Reply& reply) { return {reply.ok, Json::parse(reply.json), reply.json}; }

class FakeShell final : public Shell {
public:
    struct Answer {
        CallId id;
        Reply reply;
    };

    void answer(CallId id, Reply reply) override {
        std::lock_guard lock(mutex_);
        answers_.push_back({id, std::move(reply)});
        // Answers and events share order_, tagged "answer <id>" or "<event> <payload>", so a test
        // can check whether an event came before or after a given answer.
        order_.push_back("answer " + std::to_string(id));
        changed_.notify_all();
    }
    void emit(const std::string& event, const std::string& payload_json) override {
        std::lock_guard lock(mutex_);
        order_.push_back(event + " " + payload_json);
        changed_.notify_all();
    }
    void request_exit(int code) override {
        std::lock_guard lock(mutex_);
        exits_.push_back(code);
        changed_.notify_all();
    }
    void fatal_message(const std::string& title, const std::string& text) override {
        std::lock_guard lock(mutex_);
        fatals_.push_back(title + "|" + text);
    }
    bool set_clipboard(const std::string& text) override {
        std::lock_guard lock(mutex_);
        clipboard_.push_back(text);
        // The text is recorded even when a test sets clipboard_works to false to make the copy
        // report failure.
        return clipboard_works;
    }
    std::expected<void, std::string> show_in_file_manager(const std::filesystem::path&) override { return {}; }

    // Waits (without a time limit: a missing answer hangs the test, which the runner's time-out reports).
    Reply wait_answer(CallId id) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Rescans every stored answer on each wake-up. With duplicate ids, the earliest stored
            // reply is returned.
            for (const auto& a : answers_)
                if (a.id == id) return a.reply;
            changed_.wait(lock);
        }
    }
    int wait_exit() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !exits_.empty(); });
        // Only the first requested exit code is returned; later ones are kept in exits_ and are
        // visible through exits().
        return exits_.front();
    }
    std::vector<std::string> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    std::vector<std::string> fatals() {
        std::lock_guard lock(mutex_);
        return fatals_;
    }
    std::vector<std::string> clipboard() {
        std::lock_guard lock(mutex_);
        return clipboard_;
    }
    std::vector<int> exits() {
        std::lock_guard lock(mutex_);
        return exits_;
    }

    bool clipboard_works = true;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
    std::vector<std::string> order_;
    std::vector<int> exits_;
    std::vector<std::string> fatals_;
    std::vector<std::string> clipboard_;
};

}  // namespace zorvane::shell::testing
