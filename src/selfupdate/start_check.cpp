#include "selfupdate/start_check.hpp"

#include "selfupdate/update_state.hpp"

namespace zorvane {

namespace {

AppError not_own_update(const std::string& detail) {
    return app_refusal("not_own_update", "The app starts only its own checked new version, so nothing was started: " + detail,
                       "Try the update again from This app, or get the new version from the releases page.");
}

bool is_token(const std::string& token) {
    if (token.empty() || token.size() > 64) return false;
    for (char c : token) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) return false;
    }
    return true;
}

bool is_hex_64(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!ok) return false;
    }
    return true;
}

}  // namespace

Result<void> check_update_start_basics(const std::filesystem::path& new_file, const std::filesystem::path& exe,
                                       const std::string& version, const std::string& sha256,
                                       const std::vector<std::string>& args) {
    if (new_file != update_file_names(exe, version).new_) {
        return std::unexpected(not_own_update("it isn't the new version's file beside the app."));
    }
    if (!is_plain_file(new_file)) return std::unexpected(not_own_update("the new version's file isn't there."));
    if (!is_hex_64(sha256) || !file_has_sha256(new_file, sha256)) {
        return std::unexpected(not_own_update("the file isn't the one the update checked."));
    }
    if (args.size() != 2 || args[0] != "--finish-update" || !is_token(args[1])) {
        return std::unexpected(not_own_update("its start arguments aren't the update's."));
    }
    return {};
}

}  // namespace zorvane
