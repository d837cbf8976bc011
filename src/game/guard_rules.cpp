/*
 * Recognises the maker's offline-only files and supplies the walks and helpers the scan uses.
 * classify_nerk_file tries five tests in a fixed order: first the name-only tests (marker names,
 * then glob patterns), then the tests that read the file (the plugin tag in .dll and .asi files,
 * the LAN-only flags of a description file, and last the SHA-256 fingerprint). walk_folder_capped
 * and list_top_files gather the candidate paths. add_ours_item turns each find into a move-out
 * unit. A file or folder that can't be read makes a test not match rather than fail.
 */
#include "game/guard_rules.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <unordered_set>

#include "common/file_helpers.hpp"
#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"

namespace zorvane {

namespace {

constexpr std::array<std::string_view, 3> description_names = {"zorvane-release.json", "mod.json", "yx-build.json"};
constexpr std::array<std::string_view, 2> plugin_extensions = {"dll", "asi"};
// Only files with one of these extensions are hashed, so most files never cost a full read.
constexpr std::array<std::string_view, 5> fingerprinted_extensions = {"json", "dll", "asi", "exe", "bin"};

bool one_of(std::string_view value, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Null for a non-object or a missing key, so lookups can be chained with no checks between them.
const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// Only a JSON true counts: the string "true" or the number 1 doesn't.
bool is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

// The checks run from cheapest to dearest (rules list, metadata, size, extension) before the full
// hash, and any failure means no match; at or above fingerprint_size_limit the file is never read.
bool fingerprint_matches(const Path& path, std::string_view name, const NerkRules& rules) {
    if (rules.sha256.empty()) return false;
    auto meta = platform::metadata(path);
    if (!meta || !meta->is_file() || meta->size >= fingerprint_size_limit) return false;
    auto extension = name_extension(name);
    if (!extension || !one_of(*extension, fingerprinted_extensions)) return false;
    auto digest = file_sha256_hex(path);
    if (!digest) return false;
    // Known digests may be written in either case, since the comparison ignores ASCII case.
    return std::any_of(rules.sha256.begin(), rules.sha256.end(),
                       [&](const std::string& known) { return text::ascii_equal_ignoring_case(known, *digest); });
}

}  // namespace

NerkRules guard_rules() {
    auto rules = builtin_nerk_rules();
    // An unparsable built-in rules text is a build fault, so this throws instead of returning an
    // error.
    if (!rules) throw std::logic_error(std::string(nerk_rules_must_parse));
    return std::move(*rules);
}

std::optional<std::string> name_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // dot == 0 keeps a name like ".asi" from having the extension "asi"; a trailing dot gives an
    // empty extension, so "a." yields "".
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return text::ascii_lower(name.substr(dot + 1));
}

bool path_order_less(const Path& a, const Path& b) { return path_parts(a) < path_parts(b); }

std::optional<std::string> classify_nerk_file(const Path& path, const NerkRules& rules) {
    const std::string name = os_text_lossy(path.filename());
    // With no real name there is nothing to test, so the path matches no rule.
    if (name.empty() || name == "." || name == "..") return std::nullopt;

    // The first test that matches wins, so the order of the tests decides which reason is
    // reported.
    for (const auto& marker : rules.marker_files) {
        if (text::ascii_equal_ignoring_case(marker, name)) return std::string(why_marker);
    }
    for (const auto& pattern : rules.name_patterns) {
        if (glob_match_ci(pattern, name)) return std::string(why_name);
    }
    // The tag is searched only when the extension fits and the path is a regular file with links
    // followed.
    if (auto extension = name_extension(name); extension && one_of(*extension, plugin_extensions)) {
        if (platform::is_file(path) && file_carries_plugin_tag(path)) return std::string(why_plugin_marker);
    }
    if (is_lan_only_description_name(name)) {
        if (auto value = read_description_json(path); value && release_says_lan_only(*value))
            return std::string(why_lan_only);
    }
    if (fingerprint_matches(path, name, rules)) return std::string(why_fingerprint);
    return std::nullopt;
}

bool glob_match_ci(std::string_view pattern_text, std::string_view name_text) {
    const std::string pattern = text::ascii_lower(pattern_text);
    const std::string name = text::ascii_lower(name_text);
    // Without a star the match is a plain comparison of the lower-cased texts.
    if (pattern.find('*') == std::string::npos) return pattern == name;

    std::vector<std::string_view> parts;
    std::string_view rest = pattern;
    // Splits at each star: "ab*cd*ef" gives "ab", "cd", "ef", and "*" alone gives "" and "".
    for (auto star = rest.find('*'); star != std::string_view::npos; star = rest.find('*')) {
        parts.push_back(rest.substr(0, star));
        rest.remove_prefix(star + 1);
    }
    parts.push_back(rest);

    // The first part must be a prefix and the last a suffix; each middle part is found at its
    // earliest place after the previous one.
    if (!std::string_view(name).starts_with(parts.front())) return false;
    std::size_t at = parts.front().size();
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        const auto found = name.find(parts[i], at);
        if (found == std::string::npos) return false;
        at = found + parts[i].size();
    }
    const std::string_view last = parts.back();
    // The length check keeps the suffix from overlapping text already matched: "ab*ba" against
    // "aba" leaves at = 2 with one character left, shorter than "ba", so there is no match even
    // though "aba" ends with "ba".
    return name.size() - at >= last.size() && std::string_view(name).ends_with(last);
}

void walk_folder_capped(const Path& start, std::vector<Path>& out) {
    struct Pending {
        Path folder;
        int depth;
    };
    // An explicit stack walks depth-first with no recursion, so the output order follows the stack
    // rather than path order.
    std::vector<Pending> stack{{start, 0}};
    // Canonical forms of the folders read, so a link back up the tree doesn't loop.
    std::unordered_set<std::string> visited;
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        // The start is depth 0, so folders up to 32 levels down are read and deeper ones are
        // dropped.
        if (next.depth > walk_depth_limit) continue;
        auto canonical = platform::canonical(next.folder);
        // A folder that can't be resolved is keyed by its own path text.
        if (!visited.insert(canonical ? canonical->native() : next.folder.native()).second) continue;
        auto entries = platform::list_folder(next.folder);
        // An unreadable folder is skipped quietly.
        if (!entries) continue;
        for (const auto& entry : *entries) {
            Path path = next.folder / entry.name;
            // metadata follows links, so a link to a folder is walked into and a link to a file is
            // listed as a file.
            if (auto meta = platform::metadata(path)) {
                if (meta->is_folder()) stack.push_back({std::move(path), next.depth + 1});
                else out.push_back(std::move(path));
            } else if (platform::symlink_metadata(path)) {
                out.push_back(std::move(path));  // a link whose target is gone
            }
        }
    }
}

std::vector<Path> list_top_files(const Path& folder) {
    std::vector<Path> files;
    auto entries = platform::list_folder(folder);
    if (!entries) return files;
    for (const auto& entry : *entries) {
        Path path = folder / entry.name;
        if (platform::is_file(path)) files.push_back(std::move(path));
    }
    // Sorted so callers see the files in the same order on every run.
    std::sort(files.begin(), files.end(), path_order_less);
    return files;
}

bool release_says_lan_only(const Json& value) {
    if (is_true(member(value, "lan_only"))) return true;
    // The flag counts at the top level, under "build" or under "lock"; a non-empty lock.lan_limits
    // array counts too, whatever it holds.
    if (const Json* build = member(value, "build"); build && build->is_object() && is_true(member(*build, "lan_only")))
        return true;
    const Json* lock = member(value, "lock");
    if (!lock) return false;
    if (is_true(member(*lock, "lan_only"))) return true;
    const Json* limits = member(*lock, "lan_limits");
    return limits && limits->is_array() && !limits->empty();
}

bool is_lan_only_description_name(std::string_view name) {
    return std::any_of(description_names.begin(), description_names.end(),
                       [&](std::string_view known) { return text::ascii_equal_ignoring_case(known, name); });
}

std::optional<Json> read_description_json(const Path& path) {
    if (!platform::is_file(path)) return std::nullopt;
    auto bytes = platform::read_file(path);
    // Bytes that aren't valid UTF-8 are never parsed; the file simply isn't a description.
    if (!bytes || !text::valid_utf8(*bytes)) return std::nullopt;
    // Leading byte-order marks are dropped first, so a BOM written by an editor doesn't make the
    // parse fail.
    auto value = parse_json_text(without_leading_boms(*bytes));
    if (!value) return std::nullopt;
    return std::move(*value);
}

bool file_carries_plugin_tag(const Path& path) {
    auto file = platform::File::open(path, platform::File::Mode::read);
    if (!file) return false;
    const auto buffer = std::make_unique<char[]>(plugin_tag_buffer_size);  // zeroed
    // A tag cut by a read boundary has at most tag length minus one bytes before the cut, so
    // keeping that many bytes is enough.
    const std::size_t carry = plugin_tag.size() - 1;
    std::size_t filled = 0;
    for (;;) {
        auto got = file->read(std::span<char>(buffer.get() + filled, plugin_tag_buffer_size - filled));
        // End of file and a read error both end the search with no match.
        if (!got || *got == 0) return false;
        const std::size_t total = filled + *got;
        if (std::string_view(buffer.get(), total).find(plugin_tag) != std::string_view::npos) return true;
        // A tag that starts in the last bytes may end in the next read.
        const std::size_t kept = std::min(total, carry);
        // memmove because source and destination overlap whenever total is less than twice carry.
        std::memmove(buffer.get(), buffer.get() + total - kept, kept);
        filled = kept;
    }
}

std::optional<std::string> file_sha256_hex(const Path& path) {
    auto digest = file_sha256_progress(path, {});
    if (!digest) return std::nullopt;
    return std::move(*digest);
}

void add_ours_item(const AppContext& ctx, const Path& path, std::string_view why, std::vector<OursItem>& list) {
    Path unit = path;
    // A marker or LAN-only description inside the mods folder stands for its whole mod, so
    // mods/a/b/lan.json yields the unit mods/a; other reasons, and finds outside mods, move only
    // themselves.
    if (why == why_marker || why == why_lan_only) {
        const Path mods = mods_path(ctx);
        if (auto rest = path_inside(path, mods)) {
            Path candidate = mods / *rest->begin();
            auto meta = platform::metadata(candidate);
            // Only a folder is taken as the unit: a marker file lying directly in mods stays its
            // own unit.
            if (meta && meta->is_folder()) unit = std::move(candidate);
        }
    }
    // Matching is by unit, so a mod with several finds is listed once, under the path and reason
    // of its first find.
    if (std::any_of(list.begin(), list.end(), [&](const OursItem& item) { return paths_equal(item.unit, unit); }))
        return;
    list.push_back(OursItem{path, std::string(why), std::move(unit)});
}

}  // namespace zorvane
