#include "shell/services.hpp"

#include <fstream>

#include "catalog/edition.hpp"
#include "common/hosts.hpp"
#include "platform/system.hpp"
#include "shell/text.hpp"

namespace zorvane::shell {

#ifndef ZORVANE_SHELL_COMMON_SERVICES
namespace {

std::filesystem::path local_base() {
    auto v = platform::env_var("LOCALAPPDATA");
    return v ? std::filesystem::path(*v) : std::filesystem::path(".");
}

std::optional<std::string> non_empty_env(const char* name) {
    auto v = platform::env_var(name);
    if (v && !v->empty()) return v;
    return std::nullopt;
}

}  // namespace

AppContext default_context() {
    AppContext c;
    auto app = non_empty_env("RUEL_APP_HOME");
    c.app_home = app ? std::filesystem::path(*app) : local_base() / "ai.zorvane.app";
    auto pluto = non_empty_env("RUEL_PLUTONIUM_ROOT");
    c.plutonium_root = pluto ? std::filesystem::path(*pluto) : local_base() / "Plutonium";
    c.plutonium_looked_up = !pluto;
    return c;
}

void append_log(const AppContext& context, const std::string& message) {
    std::error_code ec;
    std::filesystem::create_directories(context.app_home, ec);
    std::ofstream out(log_path(context), std::ios::app | std::ios::binary);
    out << platform::unix_seconds() << ' ' << message << '\n';
}

std::filesystem::path log_path(const AppContext& context) { return context.app_home / "log.txt"; }
std::filesystem::path busy_lock_path(const AppContext& context) { return context.app_home / "busy.lock"; }
std::filesystem::path mods_path(const AppContext& context) {
    return context.plutonium_root / "storage" / "t6" / "mods";
}
std::filesystem::path mod_folder_path(const AppContext& context) {
    return mods_path(context) / built_in_edition().slot;
}

bool is_allowed_link(const std::string& address) {
    bool prefix = false;
    for (auto host : {hosts::maker_site, hosts::client_site, hosts::client_forum, hosts::chat_invite}) {
        if (address.starts_with("https://" + std::string(host) + "/")) prefix = true;
    }
    if (!prefix) return false;
    for (char32_t c : decode_utf8_lossy(address)) {
        if (c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
            c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000)
            return false;
    }
    return true;
}
#endif

std::expected<std::string, std::string> compact_json(const Json& value) { return to_json_compact(value); }

Json error_json(const AppError& error) { return app_error_to_json(error); }

std::expected<std::string, std::string> progress_json(const Progress& progress) {
    return progress_payload("ruel-progress", progress).json;
}

}  // namespace zorvane::shell
