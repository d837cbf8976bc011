/*
 * Tests the release-record readers and writers: Record, Feed and AppFeed are written with
 * rec::to_compact or rec::to_pretty and read back with record_from_json, feed_from_json and
 * app_feed_from_json. Each is read from its keyed object form and from the positional array form
 * that array_form builds. Golden texts pin key order, null versus absent values, escaping and the
 * largest u64 size. A table of bad inputs pins each error text down to line and column. Further
 * cases pin the defaults for absent fields, which value wins when a key repeats, and which
 * "pulled" values count as taken back.
 */
#include <functional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "support/record_forms.hpp"

#include "common/json.hpp"
#include "common/records_release.hpp"

using namespace zorvane;
using zorvane::test::array_form;

namespace {

// Written compact, read back; and written as its array form, read back.
template <class R>
void expect_round_trip(const R& record, std::expected<R, std::string> (*reader)(std::string_view)) {
    // The writer itself returns an expected, so a failure to write is reported with its message
    // instead of dereferencing an empty result.
    const auto text = rec::to_compact(record);
    ASSERT_TRUE(text) << text.error();
    const auto again = reader(*text);
    ASSERT_TRUE(again) << again.error() << " in " << *text;
    EXPECT_EQ(*again, record) << *text;

    // The array form must read back to an equal record, so every reader accepts both the keyed and
    // the positional shape.
    const auto array = to_json_compact(array_form(record));
    ASSERT_TRUE(array);
    const auto from_array = reader(*array);
    ASSERT_TRUE(from_array) << from_array.error() << " in " << *array;
    EXPECT_EQ(*from_array, record) << *array;
}

// Each file covers a different case: a url that is nullopt (written as null), a path with
// non-ASCII UTF-8, the largest u64 size to catch lost precision, and an empty-string url that must
// stay distinct from an absent one.
Record sample_record() {
    Record r;
    r.schema = "zorvane-release/1";
    r.id = "ruel-1.2.0";
    r.name = "Embra of the Wakent";
    r.version = "1.2.0";
    r.slot = "vr_transit_morvil";
    r.fs_game = "mods/vr_transit_morvil";
    r.published = "2026-01-02";
    r.files = {
        {"mods/vr_transit_morvil/mod.ff", 10, std::string(64, 'a'), std::nullopt},
        {"mods/vr_transit_morvil/x/é.gsc", 18446744073709551615ull, std::string(64, 'b'), "https://files.zorvane.ai/x"},
        {"mods/vr_transit_morvil/empty-url", 0, "c", ""}};
    // Written as set: the golden text shows 28 and not a sum of the file sizes.
    r.total_size = 28;
    r.zip = {"https://files.zorvane.ai/ruel-1.2.0.zip", 99, std::string(64, 'd')};
    // The quotes and newline in the summary must come out escaped, while the slash in "k/1" is
    // written as is, as the golden text shows.
    r.changelog = {"Sum \"q\"\nline", {"a1", "a2"}, {}, {"f1"}, {"k/1"}};
    return r;
}

}  // namespace

TEST(ReleaseRecords, RoundTripBothForms) {
    expect_round_trip(sample_record(), &record_from_json);

    // With an empty changelog and no files, the record still round-trips, so empty arrays are
    // written and read back rather than dropped.
    Record bare = sample_record();
    bare.changelog = {};
    bare.files.clear();
    expect_round_trip(bare, &record_from_json);

    Feed feed;
    feed.schema = "zorvane-feed/1";
    feed.updated = "today";
    // latest maps a channel name to a version, and a mod may list several channels.
    feed.mods["ruel"].latest = {{"stable", "1.2.0"}, {"beta", "1.3.0-rc.1"}};
    // The last member takes three shapes (nullopt, an object and false), and the equality check
    // after reading proves that false is not folded into absence.
    feed.mods["ruel"].releases = {
        FeedRelease{"1", "1.2.0", "stable", "p", "s", "vr_transit_morvil", std::string(64, 'e'), 5, std::nullopt},
        FeedRelease{"2", "1.1.0", "", "", "", "", "", 0, Json{{"why", "broken"}}},
        FeedRelease{"3", "1.0.0", "", "", "", "", "", 0, Json(false)}};
    // A mod with an empty entry must still be written and read back as a key.
    feed.mods["other"] = {};
    expect_round_trip(feed, &feed_from_json);
    // A default Feed, with no mods at all, must also survive both forms.
    expect_round_trip(Feed{}, &feed_from_json);

    AppFeed app;
    app.schema = "zorvane-app/1";
    // The second system has a zero size and an empty hash, which are still written and read back.
    app.newest = Newest{"0.2.0",
                        "public",
                        "2026-02-01",
                        "New",
                        {"c1", "c2"},
                        {{"windows-x86_64", AppFile{"https://files.zorvane.ai/a.exe", 123, std::string(64, 'f')}},
                         {"linux-x86_64", AppFile{"https://files.zorvane.ai/a", 0, ""}}}};
    expect_round_trip(app, &app_feed_from_json);
    // A default AppFeed has no newest, and it round-trips as well.
    expect_round_trip(AppFeed{}, &app_feed_from_json);
}

TEST(ReleaseRecords, GoldenTexts) {
    const auto record = rec::to_compact(sample_record());
    ASSERT_TRUE(record);
    // Keys follow the member order. A nullopt url is written as null and not left out, and all
    // five changelog keys are always present.
    EXPECT_EQ(*record,
              R"({"schema":"zorvane-release/1","id":"ruel-1.2.0","name":"Embra of the Wakent","version":"1.2.0",)"
              R"("slot":"vr_transit_morvil","fs_game":"mods/vr_transit_morvil","published":"2026-01-02","files":[)"
              R"({"path":"mods/vr_transit_morvil/mod.ff","size":10,"sha256":")" +
                  std::string(64, 'a') +
                  R"(","url":null},)"
                  R"({"path":"mods/vr_transit_morvil/x/é.gsc","size":18446744073709551615,"sha256":")" +
                  std::string(64, 'b') +
                  R"(","url":"https://files.zorvane.ai/x"},)"
                  R"({"path":"mods/vr_transit_morvil/empty-url","size":0,"sha256":"c","url":""}],)"
                  R"("total_size":28,"zip":{"url":"https://files.zorvane.ai/ruel-1.2.0.zip","size":99,"sha256":")" +
                  std::string(64, 'd') +
                  R"("},"changelog":{"summary":"Sum \"q\"\nline","added":["a1","a2"],"changed":[],"fixed":["f1"],)"
                  R"("known_issues":["k/1"]}})");

    AppFeed app;
    // The schema is left at its default, so the pretty text below must still hold "schema": "".
    app.newest = Newest{"0.2.0", "", "", "", {}, {{"windows-x86_64", AppFile{"u", 1, "h"}}}};
    // The pretty writer indents by two spaces and puts ": " after each key. An empty array stays
    // as [] on one line, and the text ends without a newline.
    const auto pretty = rec::to_pretty(app);
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty,
              "{\n"
              "  \"schema\": \"\",\n"
              "  \"newest\": {\n"
              "    \"version\": \"0.2.0\",\n"
              "    \"edition\": \"\",\n"
              "    \"date\": \"\",\n"
              "    \"summary\": \"\",\n"
              "    \"changes\": [],\n"
              "    \"files\": {\n"
              "      \"windows-x86_64\": {\n"
              "        \"url\": \"u\",\n"
              "        \"size\": 1,\n"
              "        \"sha256\": \"h\"\n"
              "      }\n"
              "    }\n"
              "  }\n"
              "}");
    // A file written alone has the same key order as one nested inside the feed.
    EXPECT_EQ(*to_json_compact(app_file_to_json(AppFile{"u", 1, "h"})), R"({"url":"u","size":1,"sha256":"h"})");
}

TEST(ReleaseRecords, ChangelogAnswerHasAllFiveMembersInOrder) {
    // Even a default Changelog writes all five keys, with an empty string and four empty arrays.
    EXPECT_EQ(*to_json_compact(changelog_to_json(Changelog{})),
              R"({"summary":"","added":[],"changed":[],"fixed":[],"known_issues":[]})");
    EXPECT_EQ(*to_json_compact(changelog_to_json(Changelog{"s", {"a"}, {"c"}, {"f"}, {"k1", "k2"}})),
              R"({"summary":"s","added":["a"],"changed":["c"],"fixed":["f"],"known_issues":["k1","k2"]})");
    // The same form as the record writer gives, so a Changelog nested in another answer matches.
    const Changelog c{"s", {"a"}, {}, {}, {"k"}};
    // This compares Json values, not text, so the two writers must build the same members in the
    // same order.
    EXPECT_EQ(changelog_to_json(c), *rec::to_value(c));
    // Only a changelog made by hand can hold bytes that aren't UTF-8; it is still written.
    EXPECT_EQ(*to_json_compact(changelog_to_json(Changelog{"s\xff", {}, {}, {}, {"k\xfe"}})),
              "{\"summary\":\"s\xEF\xBF\xBD\",\"added\":[],\"changed\":[],\"fixed\":[],\"known_issues\":["
              "\"k\xEF\xBF\xBD\"]}");
}

// Each reader is wrapped to return expected<void> so all three types fit in one table. The error
// text is compared exactly, including line and column.
TEST(ReleaseRecords, ReadingErrors) {
    const std::string zip = R"("zip":{"url":"u","size":1,"sha256":"h"})";
    // head holds only the record keys with no default except zip. Cases add zip, or a bad member,
    // after it.
    const std::string head = R"("schema":"s","id":"i","version":"v","slot":"s","fs_game":"f","files":[])";
    struct Case {
        const char* what;
        std::function<std::expected<void, std::string>(std::string_view)> read;
        std::string input;
        std::string error;
    };
    auto as_record = [](std::string_view t) -> std::expected<void, std::string> {
        auto r = record_from_json(t);
        if (!r) return std::unexpected(r.error());
        return {};
    };
    auto as_feed = [](std::string_view t) -> std::expected<void, std::string> {
        auto r = feed_from_json(t);
        if (!r) return std::unexpected(r.error());
        return {};
    };
    auto as_app = [](std::string_view t) -> std::expected<void, std::string> {
        auto r = app_feed_from_json(t);
        if (!r) return std::unexpected(r.error());
        return {};
    };
    // For an array that is too short, the length in the message is the index of the first missing
    // element that has no default. For example, ["s","i"] skips index 2 (name, which has a
    // default) and reports 3 for version; [] reports 1 for AppFeed, because schema at index 0 has
    // a default.
    const std::vector<Case> cases = {
        {"app feed of one element", as_app, R"(["x"])",
         "invalid length 1, expected struct AppFeed with 2 elements at line 1 column 5"},
        {"app feed empty array", as_app, "[]",
         "invalid length 1, expected struct AppFeed with 2 elements at line 1 column 2"},
        {"newest without version", as_app, R"({"newest":{}})", "missing field `version` at line 1 column 12"},
        {"negative size", as_app, R"({"newest":{"version":"1","files":{"w":{"url":"u","size":-1,"sha256":"h"}}}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 58"},
        {"fractional size", as_app, R"({"newest":{"version":"1","files":{"w":{"url":"u","size":1.5,"sha256":"h"}}}})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 59"},
        {"app file of two", as_app, R"({"newest":["1","","","",[],{"w":["u",1]}]})",
         "invalid length 2, expected struct AppFile with 3 elements at line 1 column 39"},
        {"app file without url", as_app, R"({"newest":{"version":"1","files":{"w":{"size":1,"sha256":"h"}}}})",
         "missing field `url` at line 1 column 61"},
        {"app file without sha256", as_app, R"({"newest":{"version":"1","files":{"w":{"url":"u","size":1}}}})",
         "missing field `sha256` at line 1 column 58"},
        {"zip without size", as_record, "{" + head + R"(,"zip":{"url":"u","sha256":"h"}})",
         "missing field `size` at line 1 column 103"},
        {"record without zip", as_record, "{" + head + "}", "missing field `zip` at line 1 column 73"},
        {"record without id and zip", as_record, R"({"schema":"s","version":"v","slot":"s","fs_game":"f","files":[]})",
         "missing field `id` at line 1 column 64"},
        {"record name null", as_record, "{" + head + "," + zip + R"(,"name":null})",
         "invalid type: null, expected a string at line 1 column 124"},
        {"record changelog null", as_record, "{" + head + "," + zip + R"(,"changelog":null})",
         "invalid type: null, expected struct Changelog at line 1 column 129"},
        {"record of nine", as_record, R"(["s","i","n","v","s","f","p",[],0])",
         "invalid length 9, expected struct Record with 11 elements at line 1 column 34"},
        {"record of two", as_record, R"(["s","i"])",
         "invalid length 3, expected struct Record with 11 elements at line 1 column 9"},
        {"record of twelve", as_record, R"(["s","i","n","v","s","f","p",[],0,["u",1,"h"],{},1])",
         "trailing characters at line 1 column 50"},
        {"repeated key", as_record, "{" + head + "," + zip + R"(,"id":"again"})",
         "duplicate field `id` at line 1 column 117"},
        {"file entry of two", as_record, R"(["s","i","n","v","s","f","p",[["p",1]],0,["u",1,"h"]])",
         "invalid length 2, expected struct FileEntry with 4 elements at line 1 column 37"},
        {"feed release zip_size null", as_feed, R"({"mods":{"m":{"releases":[{"zip_size":null}]}}})",
         "invalid type: null, expected u64 at line 1 column 42"},
        {"feed mods not a map", as_feed, R"({"mods":[]})", "invalid type: sequence, expected a map at line 1 column 8"},
        {"feed text after value", as_feed, "{} x", "trailing characters at line 1 column 4"},
    };
    // ASSERT_FALSE ends the test at the first case that unexpectedly reads, before error() is
    // called on a value.
    for (const auto& c : cases) {
        const auto result = c.read(c.input);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what << ": " << c.input;
    }
}

TEST(ReleaseRecords, DefaultsAbsenceAndDuplicates) {
    // Defaults and absent optionals.
    for (const char* text : {"{}", R"({"newest":null})", R"(["",null])"}) {
        const auto app = app_feed_from_json(text);
        ASSERT_TRUE(app) << text << ": " << app.error();
        EXPECT_EQ(*app, AppFeed{}) << text;
    }
    const auto only_version = app_feed_from_json(R"({"newest":{"version":"9"}})");
    ASSERT_TRUE(only_version);
    EXPECT_EQ(only_version->newest, (Newest{"9", "", "", "", {}, {}}));
    // Newest's array form may stop after version, because every later position has a default.
    const auto newest_array = app_feed_from_json(R"({"newest":["9"]})");
    ASSERT_TRUE(newest_array) << newest_array.error();
    EXPECT_EQ(newest_array->newest, (Newest{"9", "", "", "", {}, {}}));
    // The largest u64 must read exactly, here through the positional form of a file.
    const auto big = app_feed_from_json(R"({"newest":{"version":"1","files":{"w":["u",18446744073709551615,"h"]}}})");
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->newest->files.at("w").size, 18446744073709551615ull);

    // Whitespace around the value is accepted, including a trailing newline.
    const auto empty_feed = feed_from_json(" {}\n");
    ASSERT_TRUE(empty_feed);
    EXPECT_EQ(*empty_feed, Feed{});
    // A release written as {} and one written as [] both give a default FeedRelease.
    const auto bare_release = feed_from_json(R"({"mods":{"m":{"releases":[{},[]]}}})");
    ASSERT_TRUE(bare_release) << bare_release.error();
    EXPECT_EQ(bare_release->mods.at("m").releases, (std::vector<FeedRelease>{FeedRelease{}, FeedRelease{}}));

    // A key given twice in a keyed table keeps the later value; unknown members are skipped.
    const auto dup = feed_from_json(R"({"mods":{"m":{"latest":{"stable":"1","stable":"2"}},)"
                                    R"("m":{"latest":{"stable":"3"},"releases":[{"version":"3","notes":{"x":1}}]}}})");
    ASSERT_TRUE(dup) << dup.error();
    ASSERT_EQ(dup->mods.size(), 1u);
    EXPECT_EQ(dup->mods.at("m").latest.at("stable"), "3");
    EXPECT_EQ(dup->mods.at("m").releases.at(0).version, "3");
    const auto dup_channel = feed_from_json(R"({"mods":{"m":{"latest":{"stable":"1","stable":"2"}}}})");
    ASSERT_TRUE(dup_channel);
    EXPECT_EQ(dup_channel->mods.at("m").latest.at("stable"), "2");
    const auto dup_system =
        app_feed_from_json(R"({"newest":{"version":"1","files":{"w":["a",1,"h"],"v":["b",2,"h"],"w":["c",3,"h"]}}})");
    ASSERT_TRUE(dup_system) << dup_system.error();
    EXPECT_EQ(dup_system->newest->files.at("w").url, "c");
    EXPECT_EQ(dup_system->newest->files.begin()->first, "v");  // walked in byte order

    // A record without its defaulted fields; a record array of ten has an empty changelog.
    const auto lean = record_from_json(
        R"({"schema":"s","id":"i","version":"v","slot":"s","fs_game":"f","files":[["p",1,"h"],)"
        R"({"path":"q","size":2,"sha256":"h","url":null},{"path":"r","size":3,"sha256":"h","url":""}],)"
        R"("zip":["u",1,"h"]})");
    ASSERT_TRUE(lean) << lean.error();
    EXPECT_EQ(lean->name, "");
    EXPECT_EQ(lean->published, "");
    EXPECT_EQ(lean->total_size, 0u);
    EXPECT_EQ(lean->changelog, Changelog{});
    EXPECT_EQ(lean->files.at(0).url, std::nullopt);
    EXPECT_EQ(lean->files.at(1).url, std::nullopt);
    EXPECT_EQ(lean->files.at(2).url, std::optional<std::string>(""));
    // Ten elements leave out only the changelog position, which has a default.
    const auto ten = record_from_json(R"(["s","i","n","v","s","f","p",[],0,["u",1,"h"]])");
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->changelog, Changelog{});
}

// A release counts as pulled when "pulled" is present and is neither null nor false, so 0, "", {}
// and [] all count, unlike truthiness.
TEST(ReleaseRecords, PulledMeansTakenBackUnlessNullOrFalse) {
    struct Case {
        const char* pulled;
        bool taken_back;
    };
    for (auto c : {Case{nullptr, false}, Case{"null", false}, Case{"false", false}, Case{"true", true}, Case{"0", true},
                   Case{"\"\"", true}, Case{"{}", true}, Case{"[]", true}}) {
        // nullptr stands for a release with no "pulled" key at all.
        const std::string text = c.pulled ? std::string(R"({"mods":{"m":{"releases":[{"pulled":)") + c.pulled + "}]}}}"
                                          : std::string(R"({"mods":{"m":{"releases":[{}]}}})");
        const auto feed = feed_from_json(text);
        ASSERT_TRUE(feed) << text << ": " << feed.error();
        EXPECT_EQ(is_pulled(feed->mods.at("m").releases.at(0)), c.taken_back) << text;
    }
}
