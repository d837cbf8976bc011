#pragma once
// The support zip: the ends of the game's console logs, Plutonium's launcher log, the app's own
// log, a short report of the setup and a README, in one zip the player can drag into the support
// chat. Values on lines naming a password, token or the like are hidden before anything is written.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_result.hpp"
#include "platform/fs.hpp"

namespace zorvane {

// The most of a log the zip keeps: its last 8 MiB.
inline constexpr std::uint64_t log_tail_limit = 8'388'608;
// The most of the newest console log the answer carries for pasting into a chat.
inline constexpr std::size_t answer_tail_budget = 1'800;

// Writes the zip (the doctor's report without fixes in its setup text; `progress` is the doctor's)
// into `folder`, or where support_zip_folder says when none is given. Never replaces a file.
Result<SaveLogsOutcome> save_logs_zip(const AppContext& ctx, const ProgressFn& progress,
                                      const std::optional<Path>& folder = std::nullopt);

// The player's Downloads folder, else the Desktop (as the user-dirs file names them, else ~/Downloads
// and ~/Desktop), when the app runs with its default folders in the home folder; otherwise the app
// folder.
Path support_zip_folder(const AppContext& ctx);

struct TimeStamps {
    std::string display;  // 2026-12-12 20:16
    std::string name;     // 2026-12-12-2016
};
TimeStamps local_time_stamps();

// The game's console logs that are regular files (not links) and aren't empty, newest first; one
// that stands there as anything else is named in `skipped`.
std::vector<Path> pick_console_log(const AppContext& ctx, std::vector<std::string>& skipped);

// The log's last 8 MiB as text (invalid UTF-8 replaced); a longer log loses its partial first line
// and gets a note in its place. Only a regular file standing at the name is read, never a link.
std::expected<std::string, platform::IoError> log_tail(const Path& path);

// The shortest value hide_secrets hides wherever it stands: a shorter one is no login token.
inline constexpr std::size_t shortest_hidden_value = 8;

// Each of the values (Plutonium's login token) reads "[login hidden by the app]" wherever it stands,
// as it is written or as a JSON string or a web address spells it ("\/", "\u002F", "%2F", "%2f"),
// and every e-mail address (with '@' or "%40") "[e-mail hidden by the app]"; then each line naming
// a password, token, bearer, authorization, secret, rcon, cookie, session, api_key, apikey, api-key,
// passwd or pwd keeps its text up to the end of that word, then reads " [hidden by the app]". When
// a line ends in such a word and ':' or '=', the value is on the next line that isn't blank, which
// keeps only its indent and reads "[hidden by the app]" (and hands the hiding on when it ends so
// too). The time taken grows in proportion to the text's length, whatever the text holds.
std::string hide_secrets(std::string_view text, const std::vector<std::string>& values = {});

// The last whole lines (without their line breaks, joined by "\n") whose bytes plus one each fit.
std::string last_lines_within(std::string_view text, std::size_t budget);

AppError logs_error(const Path& folder, const platform::IoError& error);

}  // namespace zorvane
