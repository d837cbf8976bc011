/*
 * Gives the program an environment made only of a test's map. Each change reinstalls a reader
 * holding a fresh copy of the map; a name missing from the map reads as unset, whatever the real
 * environment holds. The destructor clears the reader.
 */
#pragma once
// Replaces the environment the program reads for one test: only the listed variables are set.
#include <map>
#include <optional>
#include <string>

#include "platform/system.hpp"

namespace zorvane::test {

class ScopedEnv {
public:
    explicit ScopedEnv(std::map<std::string, std::string> vars = {}) : vars_(std::move(vars)) { install(); }
    ~ScopedEnv() { platform::set_env_reader(nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, std::string value) {
        vars_[name] = std::move(value);
        install();
    }
    void unset(const std::string& name) {
        vars_.erase(name);
        install();
    }

private:
    void install() {
        // The lambda captures a copy, so later edits to vars_ reach the program only through
        // another install.
        platform::set_env_reader([vars = vars_](const std::string& name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        });
    }
    std::map<std::string, std::string> vars_;
};

}  // namespace zorvane::test
