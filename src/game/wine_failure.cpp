#include "game/wine_failure.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "common/file_utils.hpp"
#include "common/hosts.hpp"
#include "common/text.hpp"

namespace zorvane {

namespace {

// A quoted line longer than this is cut: the player reads a message, not a log.
constexpr std::size_t quoted_characters = 240;

std::string_view trimmed_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// Debian's `wine` script, run without Wine's 32-bit part, says so on every start.
bool is_wine32_hint(std::string_view line) {
    return line.find("wine32 is missing") != std::string_view::npos ||
           line.starts_with("multiarch needs to be enabled first") ||
           line.starts_with("execute \"dpkg --add-architecture i386") || line.starts_with("apt-get install wine32") ||
           line.starts_with("as root, please execute \"apt-get install wine32");
}

enum class Channel { none, err, other };

// A debug channel's line starts with its thread (and with +pid its process) in hexadecimal, then
// the class: "0044:err:winediag:…".
Channel debug_channel(std::string_view line) {
    std::size_t at = 0;
    bool numbered = false;
    for (;;) {
        std::size_t digits = 0;
        while (at + digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[at + digits]))) ++digits;
        if (digits == 0 || at + digits >= line.size() || line[at + digits] != ':') break;
        at += digits + 1;
        numbered = true;
    }
    if (!numbered) return Channel::none;
    const std::string_view rest = line.substr(at);
    if (rest.starts_with("err:")) return Channel::err;
    for (std::string_view kind : {"warn:", "fixme:", "trace:"})
        if (rest.starts_with(kind)) return Channel::other;
    return Channel::none;
}

bool is_not_owned_line(std::string_view line) {
    return line.starts_with("wine: ") && line.ends_with(" is not owned by you");
}

bool is_missing_prefix_line(std::string_view line) {
    return line.starts_with("wine: chdir to ") && line.ends_with(": No such file or directory");
}

bool is_relative_prefix_line(std::string_view line) {
    return line.starts_with("wine: invalid directory ") && line.ends_with(" in WINEPREFIX: not an absolute path");
}

// Wine's 32-bit part fills a 64-bit prefix's syswow64 folder; without it the folder stays empty.
bool prefix_lacks_32bit_part(const std::optional<Path>& prefix) {
    if (!prefix) return false;
    const Path syswow64 = *prefix / "drive_c" / "windows" / "syswow64";
    return platform::is_folder(syswow64) && !platform::entry_exists(syswow64 / "ntdll.dll");
}

std::string said_text(const std::optional<std::string>& line, platform::ExitStatus status) {
    if (!line) return " (Wine said nothing; it " + wine_ended_text(status) + ")";
    std::string quoted(text::first_characters(*line, quoted_characters));
    if (quoted.size() < line->size()) quoted += "…";
    return " (Wine said: \"" + quoted + "\")";
}

std::optional<std::string> last_line_where(std::string_view output, bool (*test)(std::string_view)) {
    const auto lines = wine_output_lines(output);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (test(*it)) return *it;
    return std::nullopt;
}

bool starts_with_script_mark(const Path& file) {
    auto opened = platform::File::open(file, platform::File::Mode::read);
    if (!opened) return false;
    std::array<char, 2> start{};
    auto got = opened->read(start);
    return got && *got == 2 && start[0] == '#' && start[1] == '!';
}

}  // namespace

std::string wine_ended_text(platform::ExitStatus status) {
    return status.exited ? "ended with exit status " + std::to_string(status.code)
                         : "was ended by signal " + std::to_string(status.code);
}

std::vector<std::string> wine_output_lines(std::string_view output) {
    std::vector<std::string> lines;
    while (!output.empty()) {
        const auto end = output.find('\n');
        lines.emplace_back(trimmed_end(output.substr(0, end)));
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> meaningful_wine_line(std::string_view output) {
    const auto lines = wine_output_lines(output);
    std::optional<std::string> last_err;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string& line = *it;
        if (line.find_first_not_of(" \t") == std::string::npos || is_wine32_hint(line)) continue;
        switch (debug_channel(line)) {
        case Channel::none: return line;
        case Channel::err:
            if (!last_err) last_err = line;
            break;
        case Channel::other: break;
        }
    }
    return last_err;
}

WineCause wine_cause(std::string_view output, const std::optional<Path>& prefix) {
    const auto lines = wine_output_lines(output);
    auto any = [&](auto test) { return std::any_of(lines.begin(), lines.end(), test); };
    if (any([](const std::string& l) { return is_not_owned_line(l); })) return WineCause::prefix_not_owned;
    if (any([](const std::string& l) { return is_missing_prefix_line(l); })) return WineCause::prefix_missing;
    if (any([](const std::string& l) { return is_relative_prefix_line(l); })) return WineCause::prefix_relative;
    if (any([](const std::string& l) {
            return l.find("wine32 is missing") != std::string::npos || l.find("load_wow64_ntdll") != std::string::npos;
        }) ||
        prefix_lacks_32bit_part(prefix))
        return WineCause::no_32bit_part;
    return WineCause::other;
}

AppError wine_failure_error(std::string_view output, platform::ExitStatus status, const std::optional<Path>& prefix) {
    const WineCause cause = wine_cause(output, prefix);
    std::optional<std::string> line;
    if (cause == WineCause::prefix_not_owned) line = last_line_where(output, is_not_owned_line);
    else if (cause == WineCause::prefix_missing) line = last_line_where(output, is_missing_prefix_line);
    else if (cause == WineCause::prefix_relative) line = last_line_where(output, is_relative_prefix_line);
    else line = meaningful_wine_line(output);
    const std::string said = said_text(line, status);

    std::string message;
    switch (cause) {
    case WineCause::prefix_not_owned:
        message = "Couldn't start Plutonium: Wine won't use its prefix folder, because another account owns it" + said +
                  ". Start the app as the account that owns that folder, or make the folder yours, then try "
                  "again.";
        break;
    case WineCause::prefix_missing:
        message = "Couldn't start Plutonium: Wine's prefix folder, where it keeps its Windows setup, isn't there" +
                  said +
                  ". Set WINEPREFIX to the prefix that holds Plutonium, or run winecfg once to make a prefix, then "
                  "try again.";
        break;
    case WineCause::prefix_relative:
        message =
            "Couldn't start Plutonium: WINEPREFIX names Wine's prefix folder without its full path, so Wine "
            "won't use it" +
            said + ". Set WINEPREFIX to the folder's full path, starting with /, then try again.";
        break;
    case WineCause::no_32bit_part:
        message =
            "Couldn't start Plutonium: this Wine can't run 32-bit Windows programs, and Plutonium's launcher "
            "is one" +
            said + ". Install Wine's 32-bit part (the package wine32 on Debian and Ubuntu), then try again.";
        break;
    case WineCause::other:
        message =
            "Couldn't start Plutonium: Wine couldn't run Plutonium's launcher, "
            "bin/plutonium-launcher-win32.exe in your Plutonium folder" +
            said +
            ". Check that Wine itself works (winecfg opens, for example); if it does, install "
            "Plutonium again from " +
            std::string(hosts::client_site) + ".";
        break;
    }
    return app_error("launch", std::move(message));
}

AppError wine_not_started_error(const Path& wine, const platform::IoError& error) {
    // Without memory or processes to spare, nothing is wrong with Wine.
    if (error.code == EAGAIN || error.code == ENOMEM) return io_app_error("launch", "Couldn't start Plutonium", error);
    std::string message =
        "Couldn't start Plutonium: Wine (" + os_text_lossy(wine) + ") couldn't be started (" + error.text + ")";
    if (error.code == ENOENT && starts_with_script_mark(wine))
        message += ": its first line names a program that isn't there";
    message += ". Install Wine again, or open Plutonium the way you usually do (Steam, Lutris, Bottles…).";
    return app_error("launch", std::move(message));
}

}  // namespace zorvane
