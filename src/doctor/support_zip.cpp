#include "doctor/support_zip.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "common/hosts.hpp"
#include "common/json.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "doctor/doctor_run.hpp"
#include "doctor/zip_writer.hpp"
#include "game/plutonium_state.hpp"
#include "game/scripts_aside.hpp"
#include "modfiles/installed.hpp"
#include "platform/system.hpp"
#include "selfupdate/build.hpp"

namespace zorvane {

namespace {

using platform::IoError;
using platform::IoKind;

constexpr int last_name_number = 99;

std::string report_address_without_scheme() {
    std::string address(hosts::maker_site);
    address.append("/ruel#report");
    return address;
}

std::string two_digits(int n) {
    std::array<char, 8> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d", n);
    return buffer.data();
}

std::string yes_no(bool yes) { return yes ? "yes" : "no"; }

// "revision" of Plutonium's info.json as JSON text, or "unknown".
std::string plutonium_revision(const AppContext& ctx) {
    auto bytes = platform::read_file(ctx.plutonium_root / "info.json");
    if (!bytes) return "unknown";
    auto json = parse_json_text(*bytes);
    if (!json || !json->is_object()) return "unknown";
    auto revision = json->find("revision");
    if (revision == json->end()) return "unknown";
    auto text = to_json_compact(*revision);
    return text ? *text : "unknown";
}

// "linux (x86_64)": the system and its processor, as the app feed names them.
std::string system_text() {
    const std::string os = platform::os_name();
    const std::string both = platform::system_name();
    std::string processor = both.size() > os.size() + 1 ? both.substr(os.size() + 1) : both;
    return os + " (" + processor + ")";
}

std::string setup_text(const AppContext& ctx, const DoctorReport& report, const TimeStamps& stamps,
                       const std::vector<std::string>& skipped) {
    const Edition& edition = ctx.edition();
    const PlutoniumState state = plutonium_state(ctx);
    const auto installed = installed_version(ctx.app_home, edition.id, mod_folder_path(ctx), edition.name);
    std::string out;
    out += "Zorvane app " + std::string(build_version) + " on " + system_text() + ", " + stamps.display + "\n\n";
    out += edition.name + " installed: " + installed.value_or("no") + "\n";
    out += "Newest on the releases page: " + report.latest.value_or("couldn't check") + "\n";
    out += "Plutonium installed: " + yes_no(state.installed) + ", revision " + plutonium_revision(ctx) + "\n";
    out += "Signed in to Plutonium: " + yes_no(state.signed_in) + "\n";
    out += "Black Ops II folder found: " + yes_no(state.bo2_folder_ok) + "\n";
    out += "Black Ops II running now: " + yes_no(is_game_running(ctx)) + "\n";
    out += "Other mods' files that load into every game: " + std::to_string(find_global_scripts(ctx).size()) + "\n\n";
    out += "Doctor: " + report.summary + "\n";
    for (const auto& f : report.findings) {
        out += "  [" + f.state + "] " + f.title;
        if (!f.detail.empty()) out += ": " + f.detail;
        out += "\n";
    }
    for (const auto& what : skipped) out += "Left out of this zip, as it isn't a plain file: " + what + "\n";
    return out;
}

std::string readme_text(const TimeStamps& stamps, const std::vector<std::string>& included) {
    std::string list;
    for (std::size_t i = 0; i < included.size(); ++i) list += (i > 0 ? "; " : "") + included[i];
    return "Embra of the Wakent: your logs, made by the app on " + stamps.display + ".\r\n\r\n" +
           "Send this zip to us: drag it into the Discord chat, or attach it at https://" +
           report_address_without_scheme() + ".\r\n\r\n" + "What's inside: " + list + ".\r\n" +
           "What's never inside: your Plutonium login and your game settings. Any line naming a password or token "
           "has its value hidden.\r\n";
}

struct CreatedZip {
    Path path;
    ZipWriter writer;
};

// The first free name of this minute, created as a new file: a name taken meanwhile by another
// save moves on to the next one instead of writing into its file.
std::expected<CreatedZip, IoError> create_zip(const Path& folder, const std::string& stamp) {
    const std::string stem = "Ruel-log-" + stamp;
    for (int i = 1; i <= last_name_number; ++i) {
        const Path path = folder / (i == 1 ? stem + ".zip" : stem + "-" + std::to_string(i) + ".zip");
        if (platform::entry_exists(path)) continue;
        auto writer = zip_create(path);
        if (writer) return CreatedZip{path, std::move(*writer)};
        if (writer.error().kind != IoKind::already_exists) return std::unexpected(writer.error());
    }
    return std::unexpected(IoError::own(IoKind::already_exists, "every name for a log zip of this minute is taken (" +
                                                                    stem + "-" + std::to_string(last_name_number) +
                                                                    ".zip is the last)"));
}

// Only a regular file standing at the log's own name is read: a link could lead anywhere (a private
// key, say), and a pipe or device never ends. Such a log goes into `skipped`; a missing one doesn't.
std::optional<platform::Metadata> plain_log(const Path& path, std::string_view what,
                                            std::vector<std::string>& skipped) {
    auto meta = platform::symlink_metadata(path);
    if (!meta) return std::nullopt;
    if (meta->is_file()) return *meta;
    skipped.push_back(std::string(what));
    return std::nullopt;
}

// The address with its local part, the '@' (or "%40", as an address stands in a web address) and
// its domain (at least one dot inside).
bool email_local_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           std::string_view("._%+-").find(static_cast<char>(c)) != std::string_view::npos;
}
bool email_domain_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 || c == '.' ||
           c == '-';
}

// One pass over the line, so that a line full of '@' or "%40" costs no more than one of letters:
// each search for the next sign starts where the last one found it, and the local part reaches back
// to where the run of its characters began (no further than the address hidden before it) without
// reading that run again for each sign in it.
std::string hide_email_addresses(std::string_view line) {
    constexpr auto none = std::string_view::npos;
    std::string out;
    std::size_t copied = 0;
    std::size_t plain = line.find('@');
    std::size_t encoded = line.find("%40");
    std::size_t run_start = 0;  // where the run of local-part characters before `scanned` begins
    std::size_t scanned = 0;
    while (plain != none || encoded != none) {
        const std::size_t at = std::min(plain, encoded);
        const std::size_t domain_start = at + (at == plain ? 1 : 3);
        for (; scanned < at; ++scanned) {
            if (!email_local_char(static_cast<unsigned char>(line[scanned]))) run_start = scanned + 1;
        }
        const std::size_t start = std::max(copied, run_start);
        std::size_t end = domain_start;
        while (end < line.size() && email_domain_char(static_cast<unsigned char>(line[end]))) ++end;
        while (end > domain_start && (line[end - 1] == '.' || line[end - 1] == '-')) --end;
        const std::string_view domain = line.substr(domain_start, end - domain_start);
        if (start < at && !domain.empty() && domain.front() != '.' && domain.front() != '-' &&
            domain.find('.') != std::string_view::npos) {
            out += line.substr(copied, start - copied);
            out += "[e-mail hidden by the app]";
            copied = end;
        }
        const std::size_t from = std::max(at + 1, copied);
        if (plain < from) plain = line.find('@', from);
        if (encoded < from) encoded = line.find("%40", from);
    }
    out += line.substr(copied);
    return out;
}

bool word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool blank_char(char c) { return c == ' ' || c == '\t' || c == '\r'; }

constexpr std::array<std::string_view, 13> hidden_words = {"password", "token",  "bearer",  "authorization", "secret",
                                                           "rcon",     "cookie", "session", "api_key",       "apikey",
                                                           "api-key",  "passwd", "pwd"};

// Whether the value of a hidden word stands on the next line: the line ends in a name of word
// characters holding the end of a hidden word, an optional closing quote, then ':' or '=' and nothing
// else (`"password":` at the end of a line of pretty-printed JSON, "Enter session password:" at a
// prompt, whatever words come before). `lower` is the line in ASCII lower case.
bool value_on_next_line(std::string_view line, std::string_view lower) {
    std::size_t end = line.size();
    auto skip_blanks = [&] {
        while (end > 0 && blank_char(line[end - 1])) --end;
    };
    skip_blanks();
    if (end == 0 || (line[end - 1] != ':' && line[end - 1] != '=')) return false;
    --end;
    skip_blanks();
    if (end > 0 && (line[end - 1] == '"' || line[end - 1] == '\'')) --end;
    std::size_t begin = end;
    while (begin > 0 && word_char(static_cast<unsigned char>(line[begin - 1]))) --begin;
    if (begin == end) return false;
    for (std::string_view word : hidden_words) {
        const std::size_t from = begin + 1 >= word.size() ? begin + 1 - word.size() : 0;
        const std::size_t found = lower.find(word, from);
        if (found != std::string_view::npos && found + word.size() <= end) return true;
    }
    return false;
}

bool blank_line(std::string_view line) { return std::all_of(line.begin(), line.end(), blank_char); }

// ---- the login token in every spelling ----

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number of `digits` hex digits at `at`, either case, or none.
std::optional<std::uint32_t> hex_at(std::string_view text, std::size_t at, std::size_t digits) {
    if (at > text.size() || text.size() - at < digits) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int digit = hex_value(text[at + i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The escapes a text is read with: a web address's ("%2F", "%2f"), a JSON string's ("\/", "\u002F", a
// pair of "\u" for a character past U+FFFF), or both (a web address inside a JSON string).
constexpr unsigned percent_escapes = 1;
constexpr unsigned json_escapes = 2;

// One character as the text spells it at `at`, with the bytes it stands for.
struct Spelled {
    std::size_t length = 1;
    std::array<char, 4> bytes{};
    std::size_t count = 0;
};

Spelled spelled_at(std::string_view text, std::size_t at, unsigned escapes) {
    Spelled one;
    auto bytes_of = [&one](char32_t c) {
        std::string utf8;
        text::append_utf8(utf8, c);
        one.count = std::min(utf8.size(), one.bytes.size());
        std::copy_n(utf8.begin(), one.count, one.bytes.begin());
    };
    const char c = text[at];
    if (c == '%' && (escapes & percent_escapes) != 0) {
        if (auto byte = hex_at(text, at + 1, 2)) {
            one.length = 3;
            one.bytes[0] = static_cast<char>(*byte);
            one.count = 1;
            return one;
        }
    } else if (c == '\\' && (escapes & json_escapes) != 0 && at + 1 < text.size()) {
        constexpr std::string_view escaped = "\"\\/bfnrt";
        constexpr std::string_view meant = "\"\\/\b\f\n\r\t";
        const std::size_t which = escaped.find(text[at + 1]);
        if (which != std::string_view::npos) {
            one.length = 2;
            one.bytes[0] = meant[which];
            one.count = 1;
            return one;
        }
        const auto unit = text[at + 1] == 'u' ? hex_at(text, at + 2, 4) : std::nullopt;
        const bool high = unit && *unit >= 0xD800 && *unit < 0xDC00;
        const bool low = unit && *unit >= 0xDC00 && *unit < 0xE000;
        if (unit && !high && !low) {
            one.length = 6;
            bytes_of(*unit);
            return one;
        }
        if (high && text.substr(at + 6, 2) == "\\u") {
            const auto second = hex_at(text, at + 8, 4);
            if (second && *second >= 0xDC00 && *second < 0xE000) {
                one.length = 12;
                bytes_of(0x10000 + ((*unit - 0xD800) << 10) + (*second - 0xDC00));
                return one;
            }
        }
    }
    one.bytes[0] = c;
    one.count = 1;
    return one;
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

// Finds a value in bytes fed one at a time, each with the place of the text it comes from, leftmost
// first and never overlapping. A Knuth-Morris-Pratt automaton: no byte is looked at more than a few
// times, whatever repeats in the text or in the value.
class ValueFinder {
public:
    explicit ValueFinder(std::string_view value) : value_(value), fallback_(value.size(), 0), begins_(value.size()) {
        for (std::size_t i = 1, k = 0; i < value_.size(); ++i) {
            while (k > 0 && value_[i] != value_[k]) k = fallback_[k - 1];
            if (value_[i] == value_[k]) ++k;
            fallback_[i] = k;
        }
    }

    std::optional<Span> feed(char byte, std::size_t begin, std::size_t end) {
        begins_[fed_++ % begins_.size()] = begin;
        while (matched_ > 0 && byte != value_[matched_]) matched_ = fallback_[matched_ - 1];
        if (byte == value_[matched_]) ++matched_;
        if (matched_ < value_.size()) return std::nullopt;
        matched_ = 0;
        return Span{begins_[(fed_ - value_.size()) % begins_.size()], end};
    }

private:
    std::string_view value_;
    std::vector<std::size_t> fallback_;  // for each length matched, the longest border of it
    std::vector<std::size_t> begins_;    // where the last bytes fed came from, round and round
    std::size_t fed_ = 0;
    std::size_t matched_ = 0;
};

// Adds the places found from `first` on (in the order they begin) to those before them, places that
// overlap joined into one.
void join_from(std::vector<Span>& found, std::size_t first) {
    std::inplace_merge(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(first), found.end(),
                       [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (kept > 0 && found[i].begin < found[kept - 1].end) {
            found[kept - 1].end = std::max(found[kept - 1].end, found[i].end);
        } else {
            found[kept++] = found[i];
        }
    }
    found.resize(kept);
}

// Where the value stands as it is written, and where the text spells it with escapes, joined to the
// places found before.
void find_value(std::string_view text, std::string_view value, std::vector<Span>& found) {
    std::size_t first = found.size();
    ValueFinder as_written(value);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (auto span = as_written.feed(text[i], i, i + 1)) found.push_back(*span);
    }
    join_from(found, first);
    // Each kind of escape on its own too: an escape of the other kind that ends inside the value's
    // spelling (a "\u00" before a value written "ab%2F...") would hide it from the reading with both.
    for (unsigned escapes : {percent_escapes | json_escapes, percent_escapes, json_escapes}) {
        first = found.size();
        ValueFinder spelled(value);
        for (std::size_t i = 0; i < text.size();) {
            const Spelled one = spelled_at(text, i, escapes);
            for (std::size_t b = 0; b < one.count; ++b) {
                if (auto span = spelled.feed(one.bytes[b], i, i + one.length)) found.push_back(*span);
            }
            i += one.length;
        }
        join_from(found, first);
    }
}

// Every place a value stands, in any of its spellings, reads "[login hidden by the app]"; places
// that overlap are hidden as one.
std::string hide_values(std::string_view text, const std::vector<std::string>& values) {
    std::vector<Span> found;
    for (const auto& value : values) {
        if (value.size() >= shortest_hidden_value) find_value(text, value, found);
    }
    if (found.empty()) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for (const Span& hidden : found) {
        out += text.substr(copied, hidden.begin - copied);
        out += "[login hidden by the app]";
        copied = hidden.end;
    }
    out += text.substr(copied);
    return out;
}

// Plutonium's login token as config.json holds it, when it is long enough to be one: a shorter
// text would blank out ordinary words and numbers all over the logs.
std::vector<std::string> login_values(const AppContext& ctx) {
    auto config = read_plutonium_config(plutonium_config_path(ctx));
    if (!config) return {};
    auto token = config->find("token");
    if (token == config->end() || !token->is_string()) return {};
    std::string value = text::trim_white_space(token->get_ref<const std::string&>());
    if (value.size() < shortest_hidden_value) return {};
    return {std::move(value)};
}

// Reads, hides and adds one log; its hidden text back.
std::expected<std::string, IoError> add_log(ZipWriter& writer, const Path& log, std::string_view entry,
                                            const std::vector<std::string>& values) {
    auto tail = log_tail(log);
    if (!tail) return std::unexpected(tail.error());
    std::string hidden = hide_secrets(*tail, values);
    if (auto added = zip_add_file(writer, entry, hidden); !added) return std::unexpected(added.error());
    return hidden;
}

}  // namespace

Path support_zip_folder(const AppContext& ctx) {
    const Path app_default = default_app_home();
    const auto home = platform::home_folder();
    // Only a player's own default app folder, in the home folder: a test's or another folder named
    // for the app keeps its zips to itself.
    if (ctx.plutonium_looked_up && same_path_ignoring_case(ctx.app_home, app_default) && home &&
        path_inside(canonicalize_existing_prefix(app_default), canonicalize_existing_prefix(*home))) {
        for (auto which : {platform::UserFolder::downloads, platform::UserFolder::desktop}) {
            if (auto folder = platform::user_folder(which)) return *folder;
        }
    }
    return ctx.app_home;
}

TimeStamps local_time_stamps() {
    const platform::LocalTime t = platform::to_local_time(platform::clock().now());
    const std::string date = std::to_string(t.year) + "-" + two_digits(t.month) + "-" + two_digits(t.day);
    return TimeStamps{date + " " + two_digits(t.hour) + ":" + two_digits(t.minute),
                      date + "-" + two_digits(t.hour) + two_digits(t.minute)};
}

std::vector<Path> pick_console_log(const AppContext& ctx, std::vector<std::string>& skipped) {
    struct Found {
        Path path;
        std::int64_t modified;
    };
    std::vector<Found> found;
    const std::pair<Path, std::string_view> logs[] = {
        {mod_folder_path(ctx) / "console_zm.log", "the game's console log in the mod's folder (console_zm.log)"},
        {storage_t6_path(ctx) / "main" / "console_zm.log",
         "the game's console log in storage/t6/main (console_zm.log)"}};
    for (const auto& [path, what] : logs) {
        auto meta = plain_log(path, what, skipped);
        if (!meta || meta->size == 0) continue;
        found.push_back(Found{path, meta->modified_ns});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.modified > b.modified; });
    std::vector<Path> out;
    for (auto& f : found) out.push_back(std::move(f.path));
    return out;
}

std::expected<std::string, IoError> log_tail(const Path& path) {
    // What the pick saw at the name may have been replaced since: a link there now is refused and
    // what is opened must itself be a regular file.
    auto file = platform::File::open(path, platform::File::Mode::read_no_link);
    if (!file) return std::unexpected(file.error());
    auto meta = file->metadata();
    if (!meta) return std::unexpected(meta.error());
    const std::uint64_t size = meta->size;
    if (size >= log_tail_limit) {
        if (auto sought = file->seek(size - log_tail_limit); !sought) return std::unexpected(sought.error());
    }
    // A log that grows while it is read still gives at most the limit.
    std::string bytes;
    std::array<char, 64 * 1024> buffer;
    while (bytes.size() < log_tail_limit) {
        const std::size_t want = std::min<std::size_t>(buffer.size(), log_tail_limit - bytes.size());
        auto n = file->read(std::span<char>(buffer.data(), want));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        bytes.append(buffer.data(), *n);
    }
    std::string text = text::lossy_utf8(bytes);
    if (size > log_tail_limit) {
        const auto line_end = text.find('\n');
        if (line_end != std::string::npos) {
            text = "[... the start of this log is left out; the zip keeps its last " + human_size(log_tail_limit) +
                   "]\n" + text.substr(line_end + 1);
        }
    }
    return text;
}

std::string hide_secrets(std::string_view text, const std::vector<std::string>& values) {
    const std::string values_hidden = hide_values(text, values);
    text = values_hidden;

    std::string out;
    out.reserve(text.size());
    bool value_next = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t line_end = text.find('\n', at);
        const bool has_break = line_end != std::string_view::npos;
        const std::string emails_hidden =
            hide_email_addresses(text.substr(at, has_break ? line_end - at : std::string_view::npos));
        const std::string_view line = emails_hidden;
        const std::string lower = text::ascii_lower(line);
        at = has_break ? line_end + 1 : text.size();

        if (value_next && !blank_line(line)) {
            // The value of the word on the line before: only its indent stays. A value line that is
            // itself a prompt for one hands the hiding on to the line after it.
            const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
            out += line.substr(0, indent);
            out += "[hidden by the app]";
            value_next = value_on_next_line(line, lower);
        } else {
            std::size_t end = std::string_view::npos;
            for (std::string_view word : hidden_words) {
                const std::size_t found = lower.find(word);
                if (found != std::string::npos) end = std::min(end, found + word.size());
            }
            if (end == std::string_view::npos) {
                out += line;
            } else {
                while (end < line.size() && word_char(static_cast<unsigned char>(line[end]))) ++end;
                out += line.substr(0, end);
                out += " [hidden by the app]";
                value_next = value_on_next_line(line, lower);
            }
        }
        if (has_break) out += '\n';
    }
    return out;
}

std::string last_lines_within(std::string_view text, std::size_t budget) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t line_end = text.find('\n', at);
        if (line_end == std::string_view::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        std::string_view line = text.substr(at, line_end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = line_end + 1;
    }
    std::size_t first = lines.size();
    std::size_t cost = 0;
    while (first > 0 && cost + lines[first - 1].size() + 1 <= budget) {
        cost += lines[first - 1].size() + 1;
        --first;
    }
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) out += '\n';
        out += lines[i];
    }
    return out;
}

AppError logs_error(const Path& folder, const IoError& error) {
    AppError e = app_error("logs", "Couldn't save the log file in " + os_text_lossy(folder) + " (" + error.text + ").");
    e.fix = error.access_denied() ? "Make sure you may save files in that folder, then press Get my game log again."
                                  : "Try again; if it keeps happening, check that folder has room.";
    return e;
}

Result<SaveLogsOutcome> save_logs_zip(const AppContext& ctx, const ProgressFn& progress,
                                      const std::optional<Path>& folder_given) {
    // Without fixes the doctor never installs anything.
    const DoctorReport report = run_doctor_report(ctx, false, progress, InstallCore{});
    const TimeStamps stamps = local_time_stamps();
    const Path folder = folder_given ? *folder_given : support_zip_folder(ctx);
    auto fail = [&folder](const IoError& error) { return std::unexpected(logs_error(folder, error)); };

    auto created = create_zip(folder, stamps.name);
    if (!created) return fail(created.error());
    ZipWriter& writer = created->writer;
    const Path zip_path = created->path;

    SaveLogsOutcome outcome;
    std::vector<std::string> skipped;
    const Path mod_folder = mod_folder_path(ctx);
    const std::vector<Path> console_logs = pick_console_log(ctx, skipped);
    const std::vector<std::string> login = login_values(ctx);
    for (std::size_t i = 0; i < console_logs.size(); ++i) {
        const std::string entry =
            path_below(console_logs[i], mod_folder) ? "game-console-embra.log" : "game-console-main.log";
        auto hidden = add_log(writer, console_logs[i], entry, login);
        if (!hidden) return fail(hidden.error());
        if (i == 0) outcome.tail = last_lines_within(*hidden, answer_tail_budget);
        outcome.included.push_back("the game's console log (" + entry + ")");
    }

    const Path launcher_log = ctx.plutonium_root / "console.log";
    if (auto meta = plain_log(launcher_log, "Plutonium's launcher log (console.log)", skipped);
        meta && meta->size > 0) {
        if (auto added = add_log(writer, launcher_log, "plutonium-launcher.log", login); !added)
            return fail(added.error());
        outcome.included.push_back("Plutonium's launcher log");
    }

    const Path app_log = log_path(ctx);
    if (plain_log(app_log, "this app's log (log.txt)", skipped)) {
        if (auto added = add_log(writer, app_log, "app.log", login); !added) return fail(added.error());
        outcome.included.push_back("this app's log");
    }

    if (auto added = zip_add_file(writer, "setup.txt", setup_text(ctx, report, stamps, skipped)); !added) {
        return fail(added.error());
    }
    outcome.included.push_back("a short report of your setup (versions, and what the setup check found)");

    if (auto added = zip_add_file(writer, "README.txt", readme_text(stamps, outcome.included)); !added) {
        return fail(added.error());
    }
    if (auto finished = zip_finish(std::move(writer)); !finished) return fail(finished.error());

    auto zip_meta = platform::metadata(zip_path);
    outcome.size = zip_meta ? zip_meta->size : 0;
    outcome.path = os_text_lossy(zip_path);
    const std::string name = os_text_lossy(zip_path.filename());
    const auto parts = path_parts(folder);
    const std::string place =
        !parts.empty() && parts.back() == "Downloads" ? "your Downloads folder" : os_text_lossy(folder);
    outcome.no_game_log = console_logs.empty();
    if (!outcome.no_game_log) {
        outcome.message = "Saved " + name + " in " + place + ". Drag it into the Discord chat, or attach it at " +
                          report_address_without_scheme() + ".";
    } else {
        outcome.message = "Saved " + name + " in " + place +
                          ". The game hasn't written a log yet: start it once with the app's Play button (that turns "
                          "its log on), then press this again.";
    }
    append_log(ctx, "logs: saved " + name + " (" + std::to_string(outcome.size) + " bytes, " +
                        std::to_string(console_logs.size()) + " game logs)");
    return outcome;
}

}  // namespace zorvane
