/*
 * Builds the library of mods afresh on each call: one entry per built-in catalog row, then an
 * entry read from the JSON file ZORVANE_STANDIN names, with any later entry whose id is already
 * present dropped. find_mod and resolve_mod look ids up in that list, and resolve_mod sends the
 * built-in id to BuiltIn and the owners it knows to Elsewhere. read_standin_file hands the whole
 * file to callers that read its answers. The file is read from disk on every call, so edits show
 * up on the next one.
 */
#include "catalog/library.hpp"

#include <algorithm>
#include <span>

#include "common/record.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/walks.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

// The built-in catalog: one row per mod the program installs itself.
std::span<const Edition* const> built_in_catalog() {
    // A single row: the built-in edition.
    static const Edition* const rows[] = {&built_in_edition()};
    return rows;
}

struct StandinDocument {
    Json document;
    std::string text;
};

// Nothing when the variable is unset or empty, the file can't be read or isn't a JSON object, or
// "entry" is missing, not an object, or its owner isn't exactly "standin". Both the parsed
// document and its text are kept, because the entry is read again from the text.
std::optional<StandinDocument> read_standin() {
    auto path = platform::env_var("ZORVANE_STANDIN");
    if (!path || path->empty()) return std::nullopt;
    auto text = platform::read_file(platform::Path(*path));
    if (!text) return std::nullopt;
    auto doc = parse_json_text(*text);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto entry = doc->find("entry");
    if (entry == doc->end() || !entry->is_object()) return std::nullopt;
    auto owner = entry->find("owner");
    if (owner == entry->end() || !owner->is_string() || owner->get<std::string>() != "standin") return std::nullopt;
    return StandinDocument{std::move(*doc), std::move(*text)};
}

// The stand-in's "entry" read from the file's text, so that a key given twice fails as it should.
struct StandinEntry {
    Entry entry;
    static constexpr std::string_view record_name = "StandinFile";
    static constexpr auto fields() { return std::tuple{rec::required("entry", &StandinEntry::entry)}; }
};

}  // namespace

Entry catalog_entry(const Edition& row, const AppContext& context) {
    // The copy with mod_edition set lets mod_folder_path find this row's folder without touching
    // the caller's context.
    AppContext ctx = context;
    ctx.mod_edition = &row;
    Entry e;
    e.id = row.id;
    e.name = row.name;
    e.summary = row.summary;
    e.kind = "release";
    e.owner = "core";
    e.game = row.game;
    e.slot = row.slot;
    e.modes = {"online", "lan"};
    e.lan_only = false;
    // Read from the mod folder on disk, so it stays nullopt until a mod.json with this row's name
    // exists.
    e.installed = installed_version(ctx.app_home, row.id, mod_folder_path(ctx), row.name);
    e.releases_page = row.releases_page;
    e.feed = row.download_page;
    e.extra = nullptr;
    return e;
}

std::vector<Entry> library_entries(const AppContext& context) {
    std::vector<Entry> entries;
    for (const Edition* row : built_in_catalog()) entries.push_back(catalog_entry(*row, context));
    if (auto standin = read_standin()) {
        // An entry that fails to read as a record is left out silently, leaving only the built-in
        // entries.
        if (auto read = rec::from_text<StandinEntry>(standin->text)) entries.push_back(std::move(read->entry));
    }
    std::vector<Entry> kept;
    for (auto& e : entries) {
        // First occurrence wins: a file entry that reuses the built-in id is dropped, not merged.
        if (std::any_of(kept.begin(), kept.end(), [&](const Entry& k) { return k.id == e.id; })) continue;
        keep_online_mode_only(e.modes);
        kept.push_back(std::move(e));
    }
    return kept;
}

std::expected<Entry, AppError> find_mod(const AppContext& context, const std::string& id) {
    const auto entries = library_entries(context);
    for (const auto& e : entries) {
        if (e.id == id) return e;
    }
    std::string ids;
    // Builds the hint from every id, e.g. "Use one of: a, b." for ids a and b.
    for (const auto& e : entries) ids += (ids.empty() ? "" : ", ") + e.id;
    return std::unexpected(
        app_refusal("no_such_mod", "There is no mod \"" + id + "\" in the library.", "Use one of: " + ids + "."));
}

std::expected<ModTarget, AppError> resolve_mod(const AppContext& context, const std::optional<std::string>& mod_id) {
    // No id or an empty one means the built-in mod; the built-in id itself also skips building the
    // library.
    const std::string id = mod_id.value_or("").empty() ? built_in_edition().id : *mod_id;
    if (id == built_in_edition().id) {
        AppContext ctx = context;
        ctx.mod_edition = &built_in_edition();
        return ModTarget{BuiltIn{std::move(ctx)}};
    }
    auto entry = find_mod(context, id);
    if (!entry) return std::unexpected(entry.error());
    // Only these three owners are answered elsewhere; any other owner, such as an unknown area
    // name, is refused.
    if (entry->owner == "standin" || entry->owner == "lan" || entry->owner == "yx") {
        return ModTarget{Elsewhere{entry->owner, entry->id}};
    }
    return std::unexpected(
        app_refusal("no_owner", "\"" + id + "\" belongs to an area this app doesn't have (" + entry->owner + ").",
                    "Get the newest app."));
}

std::optional<Json> read_standin_file() {
    auto standin = read_standin();
    if (!standin) return std::nullopt;
    return std::move(standin->document);
}

}  // namespace zorvane
