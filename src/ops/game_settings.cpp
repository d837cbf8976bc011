/*
 * Reads and rewrites plutonium_zm.cfg text line by line. setting_line recognises a "seta" line;
 * cfg_value keeps the last match, and set_cfg_value replaces every match or appends one when there
 * is none. apply_game_settings first fixes the mod's file, seeded from the normal file when
 * missing, then the normal file when it is a plain file. It writes each through
 * write_settings_file and stops at the first failure. skinned_cache_places runs the same checks
 * without writing.
 */
#include "ops/game_settings.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "platform/fs.hpp"

namespace zorvane {

namespace {

struct SettingLine {
    std::string key;
    std::string value;
};

// The length of the white-space character the text starts with; 0 when it starts with anything else.
std::size_t white_space_length(std::string_view text) {
    // The first character may span several bytes; it counts as white space when trimming it leaves
    // nothing. For example, "\tkey" gives 1, while "key" or an empty text gives 0.
    const std::string_view character = text::first_characters(text, 1);
    return !character.empty() && text::trim_white_space(character).empty() ? character.size() : 0;
}

// "seta", one white-space character, the key up to the next white space, and the value: the rest,
// trimmed, with every double quote at its start and end taken off.
std::optional<SettingLine> setting_line(std::string_view line) {
    const std::string trimmed = text::trim_white_space(line);
    std::string_view rest = trimmed;
    // The prefix is compared with ASCII case ignored, so "SETA x 1" matches. A line shorter than
    // four bytes is no setting.
    if (rest.size() < 4 || !text::ascii_equal_ignoring_case(rest.substr(0, 4), "seta")) return std::nullopt;
    rest.remove_prefix(4);
    const std::size_t separator = white_space_length(rest);
    // Without white space right after the prefix, as in "setax 1" or a bare "seta", the line is no
    // setting.
    if (separator == 0) return std::nullopt;
    rest.remove_prefix(separator);

    std::size_t key_end = 0;
    // The key runs to the first white space or to the line's end, so a line with a key and nothing
    // after it gives an empty value.
    while (key_end < rest.size() && white_space_length(rest.substr(key_end)) == 0) {
        // A byte that starts no valid character belongs to the key like any other.
        key_end += std::max<std::size_t>(text::first_characters(rest.substr(key_end), 1).size(), 1);
    }

    std::string value = text::trim_white_space(rest.substr(key_end));
    // Only the outer quotes go. `"a"b"` gives `a"b` (first 1, last non-quote at 3, length 3), and
    // a value made only of quotes becomes empty.
    const std::size_t first = value.find_first_not_of('"');
    if (first == std::string::npos) {
        value.clear();
    } else {
        value = value.substr(first, value.find_last_not_of('"') - first + 1);
    }
    return SettingLine{std::string(rest.substr(0, key_end)), std::move(value)};
}

// The lines of a text: split after each line feed, a carriage return before it taken off; no empty
// last line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // For example, "a\r\nb\n" gives "a" and "b", "a\n\nb" keeps the empty middle line, and an
        // empty text gives no lines. A carriage return not directly before a line feed stays.
        const std::size_t feed = text.find('\n');
        if (feed == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, feed);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(feed + 1);
    }
    return lines;
}

AppError profile_error(std::string_view sentence, const platform::IoError& error) {
    return io_app_error("profile", sentence, error);
}

constexpr std::string_view read_failed = "Couldn't read the game's settings";

}  // namespace

std::optional<std::string> cfg_value(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    for (std::string_view line : split_lines(text)) {
        auto setting = setting_line(line);
        // Later matches overwrite earlier ones, so the last matching line wins; a text without the
        // key gives none.
        if (setting && text::ascii_equal_ignoring_case(setting->key, key)) found = std::move(setting->value);
    }
    return found;
}

std::string set_cfg_value(std::string_view text, std::string_view key, std::string_view value) {
    // A single CRLF anywhere makes every line end in CRLF; "a\r\nb\n" comes back with both lines
    // ending in "\r\n".
    const std::string_view ending = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const std::string ours = "seta " + std::string(key) + " \"" + std::string(value) + "\"";
    std::string out;
    bool replaced = false;
    // Lines that don't set the key are written back byte for byte. Each gets the chosen ending,
    // including a last line that had none, so an empty text becomes only the new line and its
    // ending.
    for (std::string_view line : split_lines(text)) {
        auto setting = setting_line(line);
        if (setting && text::ascii_equal_ignoring_case(setting->key, key)) {
            out += ours;
            replaced = true;
        } else {
            out += line;
        }
        out += ending;
    }
    if (!replaced) {
        out += ours;
        out += ending;
    }
    return out;
}

bool settings_need_skinned_fix(const Path& file) {
    auto bytes = platform::read_file(file);
    // A file that can't be read, a missing one included, counts as needing the setting.
    if (!bytes) return true;
    // A file without the line compares none against "10" and so needs it. The comparison is exact
    // text, so "10.0" also needs it.
    return cfg_value(*bytes, skinned_cache_key) != skinned_cache_value;
}

Result<void> write_settings_file(const Path& file, std::string_view text) {
    // The parent folder is made first, since the mod's settings file may lie in a folder that
    // doesn't exist yet.
    if (auto made = platform::create_folders(file.parent_path()); !made) {
        return std::unexpected(profile_error("Couldn't make the settings folder", made.error()));
    }
    if (auto written = platform::write_file_replacing(file, text); !written) {
        return std::unexpected(profile_error("Couldn't save the game's settings", written.error()));
    }
    return {};
}

Result<std::vector<std::string>> apply_game_settings(const AppContext& ctx) {
    std::vector<std::string> sentences;
    const Path mod_file = mod_settings_path(ctx);
    const Path normal_file = normal_settings_path(ctx);

    if (settings_need_skinned_fix(mod_file)) {
        // Anything at the mod's path counts as existing. The normal file is used only when the
        // mod's file is absent, and when neither can be read the new file holds the setting line
        // alone.
        const bool mod_exists = platform::entry_exists(mod_file);
        const bool copied = !mod_exists && platform::is_plain_file(normal_file);
        std::string text;
        if (mod_exists) {
            // A settings file of the mod that is there but can't be read is never replaced by
            // another text: the player's own settings in it would be lost.
            auto bytes = platform::read_file(mod_file);
            if (!bytes) return std::unexpected(profile_error(read_failed, bytes.error()));
            text = std::move(*bytes);
        } else if (auto bytes = platform::read_file(normal_file)) {
            text = std::move(*bytes);
        }
        auto written = write_settings_file(mod_file, set_cfg_value(text, skinned_cache_key, skinned_cache_value));
        if (!written) return std::unexpected(written.error());
        sentences.push_back(copied ? "Gave Embra your normal game settings (screen, mouse and keys), and set it so "
                                     "bodies don't flicker in big hordes."
                                   : "Set Embra so bodies don't flicker in big hordes.");
    }

    // The normal file is touched only when it is a plain file and still lacks the exact value; a
    // missing normal file is left missing.
    if (platform::is_plain_file(normal_file) && settings_need_skinned_fix(normal_file)) {
        auto bytes = platform::read_file(normal_file);
        if (!bytes) return std::unexpected(profile_error(read_failed, bytes.error()));
        auto written = write_settings_file(normal_file, set_cfg_value(*bytes, skinned_cache_key, skinned_cache_value));
        if (!written) return std::unexpected(written.error());
        sentences.push_back(
            "Set your normal Black Ops II Zombies the same way, for when you join an Embra server from there.");
    }
    // The list is empty when both files already hold the setting.
    return sentences;
}

std::vector<std::string> skinned_cache_places(const AppContext& ctx) {
    std::vector<std::string> places;
    // The mod's file is listed even when missing, since an unreadable file counts as lacking the
    // setting.
    if (settings_need_skinned_fix(mod_settings_path(ctx))) places.emplace_back("Embra");
    const Path normal_file = normal_settings_path(ctx);
    if (platform::is_plain_file(normal_file) && settings_need_skinned_fix(normal_file)) places.emplace_back("normal");
    return places;
}

}  // namespace zorvane
