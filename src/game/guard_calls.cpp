/*
 * Routes calls by area and verb to the guard's actions, and builds the guard's part of the doctor
 * report. Each verb resolves the default context, runs one guard action and returns its JSON or
 * its error. The doctor report scans the folder. With fix it may move offline-only files out and
 * scan again. It then turns the scan into findings whose text names at most six paths.
 */
#include "game/guard_calls.hpp"

#include <algorithm>

#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"
#include "game/guard_back.hpp"
#include "game/guard_moves.hpp"
#include "game/guard_scan.hpp"

namespace zorvane {

namespace {

constexpr std::size_t doctor_list_limit = 6;

// Relative to the Plutonium folder when inside it, else the whole path.
std::string doctor_path_text(const Path& root, const Path& path) {
    // Paths under the Plutonium folder are shown relative to it, as the player sees them there.
    if (auto rest = path_inside(path, root)) return os_text_lossy(*rest);
    return os_text_lossy(path);
}

std::string first_six(const Path& root, const std::vector<Path>& paths) {
    std::string out;
    // A longer list is cut off without any mark: nine paths show only the first six.
    for (std::size_t i = 0; i < paths.size() && i < doctor_list_limit; ++i) {
        if (i > 0) out += ", ";
        out += doctor_path_text(root, paths[i]);
    }
    return out;
}

std::vector<Path> units_of(const GuardScan& scan) {
    std::vector<Path> units;
    for (const auto& item : scan.ours) units.push_back(item.unit);
    return units;
}

}  // namespace

std::expected<Json, AppError> area_call(const std::string& area, const std::string& verb, Json args) {
    if (args.is_null()) args = Json::object();
    if (area == "guard") return guard_call_verbs(verb, args);
    return std::unexpected(app_refusal("no_such_area", "There is no area \"" + area + "\".", "Use one of: guard."));
}

std::expected<Json, AppError> guard_call_verbs(const std::string& verb, const Json&) {
    // The guard always works on the folders the environment, the saved choice or the default names.
    const AppContext ctx = resolve_context(std::nullopt, std::nullopt);
    // If the scan's JSON can't be made, the answer is null rather than an error.
    if (verb == "scan") return guard_scan_to_json(guard_scan(ctx)).value_or(Json(nullptr));
    if (verb == "online-play-ok") {
        if (auto ok = guard_online_play_ok(ctx); !ok) return std::unexpected(ok.error());
        return Json::object({{"online_play", "ok"}});
    }
    if (verb == "nerk-out") return guard_move_nerk_out(ctx);
    if (verb == "plugins-aside") return guard_plugins_aside(ctx);
    if (verb == "plugins-back") return plugins_back(ctx);
    return std::unexpected(app_refusal("unknown_verb", "The guard area has no verb \"" + verb + "\".",
                                       "Use scan, online-play-ok, nerk-out, plugins-aside or plugins-back."));
}

GuardDoctorSection guard_doctor_report(const AppContext& ctx, bool fix) {
    GuardDoctorSection section;
    GuardScan scan = guard_scan(ctx);
    // The fix runs only when there is something to move. If the move fails, fixed stays empty and
    // the problem finding below still names the files.
    if (fix && !scan.ours.empty()) {
        if (auto moved = guard_move_nerk_out(ctx)) {
            auto message = moved->find("message");
            // The move's own message is used when its answer holds one as a string; otherwise the
            // fixed line is used.
            section.fixed.push_back(message != moved->end() && message->is_string()
                                        ? message->get<std::string>()
                                        : "Moved the offline-only files into the app's own folder.");
            // Scanning again makes the findings describe the folder after the move, not before it.
            scan = guard_scan(ctx);
        }
    }
    const Path& root = ctx.plutonium_root;
    if (!scan.ours.empty()) {
        section.findings.push_back(Finding{
            "nerk_in_online", "problem", "Offline-only files are in your normal Plutonium folder",
            "Online Play is off until they move out: " + first_six(root, units_of(scan)) +
                ". They belong out of your Plutonium folder; online they could get your Plutonium account banned.",
            "nerk_out"});
    } else {
        section.findings.push_back(
            Finding{"nerk_in_online", "ok", "No offline-only files in your normal Plutonium folder", "", "none"});
    }
    // Client plugins are reported as a note with plugins_aside as the action. There is no
    // client_plugins finding when there are none.
    if (!scan.player_plugins.empty()) {
        section.findings.push_back(Finding{
            "client_plugins", "note",
            std::to_string(scan.player_plugins.size()) + " client plugin file(s) in your Plutonium folder",
            "Plutonium loads these into every game it starts: " + first_six(root, scan.player_plugins) +
                ". Client plugins can get a Plutonium account banned when you play online. If you didn't mean to "
                "have them, move them out (Put back brings them back).",
            "plugins_aside"});
    }
    return section;
}

}  // namespace zorvane
