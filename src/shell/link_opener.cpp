/*
 * Hands an address or a folder to the desktop's opener. open_with_attempts starts each launch
 * attempt with the target added last and judges it by how it ends within a short grace period.
 * system_open uses the fixed xdg-open, then gio list. open_link lets only allow-listed addresses
 * through, and it goes by way of Operations::system_open so that tests can replace the opener.
 */
#include "shell/link_opener.hpp"

#include <filesystem>

#include "common/address.hpp"
#include "common/hosts.hpp"
#include "platform/process.hpp"
#include "shell/operations.hpp"

namespace zorvane::shell {

const std::vector<LaunchAttempt>& system_launch_attempts() {
    static const std::vector<LaunchAttempt> attempts{{"xdg-open", {}}, {"gio", {"open"}}};
    return attempts;
}

std::expected<void, std::string> open_with_attempts(const std::string& target,
                                                    const std::vector<LaunchAttempt>& attempts,
                                                    std::chrono::milliseconds grace) {
    std::string handed = target;
    if (target.find("://") == std::string::npos) {
        std::error_code ec;
        // A relative folder such as "mods" with the working folder "/tmp" is handed on as
        // "/tmp/mods"; when absolute() fails, the target is handed on unchanged.
        auto absolute = std::filesystem::absolute(target, ec);
        if (!ec) handed = absolute.string();
    }
    std::string last_error = "no way to open it was found";
    for (const auto& attempt : attempts) {
        platform::SpawnOptions options;
        options.program = attempt.program;
        options.args = attempt.args;
        options.args.push_back(handed);
        auto pid = platform::spawn_process(options);
        if (!pid) {
            last_error = "couldn't start " + attempt.program + " (" + pid.error().text + ")";
            continue;
        }
        auto status = platform::wait_process_for(*pid, grace);
        // No status within grace means the opener is still running, which counts as success. Once
        // one attempt has started, no later attempt is tried, whatever its outcome.
        if (!status) return {};
        if (status->exited && status->code == 0) return {};
        std::string name = attempt.program;
        for (const auto& a : attempt.args) name += " " + a;
        if (status->exited) return std::unexpected(name + " failed with exit status: " + std::to_string(status->code));
        return std::unexpected(name + " was ended by signal " + std::to_string(status->code));
    }
    return std::unexpected(last_error);
}

std::expected<void, std::string> system_open(const std::string& target) {
    return open_with_attempts(target, system_launch_attempts());
}

std::expected<void, std::string> open_link(const Operations& ops, const std::string& url) {
    if (!is_allowed_link(url)) return std::unexpected(std::string(link_refused_text));
    return ops.system_open(url);
}

void open_client_site(const Operations& ops) {
    try {
        (void)open_link(ops, "https://" + std::string(hosts::client_site) + "/");
    } catch (...) {}
}

}  // namespace zorvane::shell
