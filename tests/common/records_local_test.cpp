// The app's own files: each record's two forms, defaults against nulls, omitted keys and the
// exact written text.
#include <gtest/gtest.h>

#include "common/records_local.hpp"

using namespace zorvane;

namespace {

// These are the nine keys a State must have, each with a value of the right type. state_with puts
// its extra text after by_pid and before the closing brace, so that text must begin with a comma.
const std::string nine_state_keys =
    R"("state":"starting","from":"0.1.0","to":"0.2.0","target":"/a/z","new":"/a/z.new","old":"/a/z.old",)"
    R"("sha256":"ab","token":"t","by_pid":7)";

std::string state_with(std::string_view extra) { return "{" + nine_state_keys + std::string(extra) + "}"; }

}  // namespace

// Each error names the first problem met, with line and column. For a bad scalar the column is the
// value's last byte: in {"by_pid":-1} the '1' is byte 12. For a missing key it is the closing
// brace, byte 21 in {"by_pid":4294967295}.
TEST(StateRecord, RequiredKeysDefaultsAndRanges) {
    auto minimal = state_from_json(state_with(""));
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal->edition, "");
    EXPECT_EQ(minimal->old_sha256, "");
    EXPECT_EQ(minimal->message, "");
    EXPECT_EQ(minimal->new_pid, 0u);
    EXPECT_EQ(minimal->new_.native(), "/a/z.new");

    struct Case {
        std::string text;
        std::string error;  // empty: reads
    };
    // 4294967295 is the largest u32 and reads, while 4294967296 is refused. A number in exponent
    // form counts as floating point even when it is whole, so 1e2 is refused as 100.0, and so is
    // 7.0.
    const std::string by_pid_prefix = R"({"by_pid":)";
    // Keys are case-sensitive, and an unknown key is passed over rather than refused, so "State"
    // and "STATE" leave `state` missing. The array form takes the 13 fields by position in the
    // written key order. Three and four elements both report length 4, and an 11-element array
    // reads because new_pid and message default. A leading byte-order mark is not skipped and
    // fails at column 1.
    const Case cases[] = {
        {state_with(R"(,"by_pid":1)"), "duplicate field `by_pid` at line 1 column 143"},
        {by_pid_prefix + "4294967295}", "missing field `state` at line 1 column 21"},
        {by_pid_prefix + "-1}", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {by_pid_prefix + "4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
        {by_pid_prefix + "7.0}", "invalid type: floating point `7.0`, expected u32 at line 1 column 13"},
        {by_pid_prefix + "1e2}", "invalid type: floating point `100.0`, expected u32 at line 1 column 13"},
        {by_pid_prefix + "\"7\"}", "invalid type: string \"7\", expected u32 at line 1 column 13"},
        {R"({"target":null})", "invalid type: null, expected path string at line 1 column 14"},
        {R"({"new_pid":[1]})", "invalid type: sequence, expected u32 at line 1 column 11"},
        {R"({"edition":null})", "invalid type: null, expected a string at line 1 column 15"},
        {R"({"State":1,"STATE":2})", "missing field `state` at line 1 column 21"},
        {"[\"s\",\"f\"]", "invalid length 2, expected struct State with 13 elements at line 1 column 9"},
        // A defaulted field between counts: the first required field missing is at position 4.
        {"[\"s\",\"f\",\"t\"]", "invalid length 4, expected struct State with 13 elements at line 1 column 13"},
        {"[\"s\",\"f\",\"t\",\"e\"]", "invalid length 4, expected struct State with 13 elements at line 1 column 17"},
        {R"(["s","f","t","e","/t","/n","/o","h","oh","k",4294967295,0,"m"])", ""},
        {R"(["s","f","t","e","/t","/n","/o","h","oh","k",1])", ""},
        {R"(["s","f","t","e","/t","/n","/o","h","oh","k",1,0,"m",1])", "trailing characters at line 1 column 54"},
        {R"(["s","f","t","e","/t","/n","/o","h","oh","k",1,0,"m",])", "trailing comma at line 1 column 54"},
        {"\xEF\xBB\xBF" + state_with(""), "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto got = state_from_json(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(got) << c.text << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
        }
    }
    // No key of State accepts null.
    for (const auto* key : {"state", "from", "to", "edition", "target", "new", "old", "sha256", "old_sha256", "token",
                            "by_pid", "new_pid", "message"}) {
        // Null fails even for keys that have a default, because a default applies only when the
        // key is absent. The null error comes before the check for the other missing required
        // keys.
        auto alone = state_from_json(std::string("{\"") + key + "\":null}");
        ASSERT_FALSE(alone) << key;
        EXPECT_NE(alone.error().find("invalid type: null"), std::string::npos) << alone.error();
    }
}

// The record is written in pretty form with all 13 keys in declaration order, including the
// defaulted empty ones. The field new_ is written under the key "new".
TEST(StateRecord, WrittenPrettyInOrderAndReadBack) {
    State s;
    s.state = "starting";
    s.from = "0.1.0";
    s.to = "0.2.0";
    s.target = "/app/zorvane";
    s.new_ = "/app/zorvane.new";
    s.old = "/app/zorvane.old";
    s.sha256 = "aa";
    s.token = "tok";
    s.by_pid = 4294967295u;
    auto text = state_to_json(s);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text,
              "{\n"
              "  \"state\": \"starting\",\n"
              "  \"from\": \"0.1.0\",\n"
              "  \"to\": \"0.2.0\",\n"
              "  \"edition\": \"\",\n"
              "  \"target\": \"/app/zorvane\",\n"
              "  \"new\": \"/app/zorvane.new\",\n"
              "  \"old\": \"/app/zorvane.old\",\n"
              "  \"sha256\": \"aa\",\n"
              "  \"old_sha256\": \"\",\n"
              "  \"token\": \"tok\",\n"
              "  \"by_pid\": 4294967295,\n"
              "  \"new_pid\": 0,\n"
              "  \"message\": \"\"\n"
              "}");
    auto back = state_from_json(*text);
    ASSERT_TRUE(back) << back.error();
    // Writing the record read back gives identical text, so reading loses nothing the writer puts
    // out.
    EXPECT_EQ(state_to_json(*back).value(), *text);

    // A path whose bytes are not valid UTF-8 can't be written, and the error names a path rather
    // than text.
    s.target = std::filesystem::path(std::string("/app/\xff"));
    auto bad = state_to_json(s);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

// Only "what" is required: a null "stop" reads the same as an absent one, and "pid" defaults to 0.
// The array form takes what, stop and pid by position.
TEST(JobRecord, StopLabelAndPid) {
    struct Case {
        std::string_view text;
        bool reads;
        std::optional<std::string> stop;
        std::uint32_t pid;
    };
    const Case cases[] = {
        {R"({"what":"Installing"})", true, std::nullopt, 0},
        {R"({"what":"Installing","stop":null,"pid":9})", true, std::nullopt, 9},
        {R"({"what":"Installing","stop":"Stop waiting"})", true, "Stop waiting", 0},
        {R"(["Installing"])", true, std::nullopt, 0},
        {R"(["Installing",null,5])", true, std::nullopt, 5},
        {R"([])", false, std::nullopt, 0},
        {R"({"stop":"x"})", false, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto got = job_from_json(c.text);
        ASSERT_EQ(got.has_value(), c.reads) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->stop, c.stop) << c.text;
        EXPECT_EQ(got->pid, c.pid) << c.text;
    }
    // An empty array fails at column 2, its closing bracket.
    EXPECT_EQ(job_from_json("[]").error(), "invalid length 0, expected struct Job with 3 elements at line 1 column 2");
    // An absent stop is left out of the written text, but pid is always written, even when it is
    // 0.
    EXPECT_EQ(job_to_json(Job{"Installing", std::nullopt, 12}).value(), R"({"what":"Installing","pid":12})");
    EXPECT_EQ(job_to_json(Job{"Waiting", "Stop waiting", 0}).value(),
              R"({"what":"Waiting","stop":"Stop waiting","pid":0})");
}

TEST(SeenRecord, EntriesDefaultsAndWrittenKeys) {
    // Each file entry is a 3-tuple whose last number is read as u64, so 1700000000000000000 fits.
    // slot defaults to "", unfinished and owns to false, and placing to empty.
    auto minimal = seen_from_json(R"({"version":"1.0","files":[["a/b.ff",10,1700000000000000000]]})");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal->slot, "");
    EXPECT_FALSE(minimal->unfinished);
    EXPECT_FALSE(minimal->owns);
    EXPECT_TRUE(minimal->placing.empty());
    EXPECT_EQ(std::get<2>(minimal->files.at(0)), 1700000000000000000u);

    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // The tuple length is exact: two elements report the length and four report trailing
    // characters. A placing entry must end with a string, so an integer there fails.
    const Case cases[] = {
        {R"({"version":"1.0"})", "missing field `files` at line 1 column 17"},
        {R"({"version":"1.0","files":[["a",1]]})", "invalid length 2, expected a tuple of size 3 at line 1 column 33"},
        {R"({"version":"1.0","files":[["a",1,2,3]]})", "trailing characters at line 1 column 36"},
        {R"({"version":"1.0","files":[["a",-1,2]]})", "invalid value: integer `-1`, expected u64 at line 1 column 33"},
        {R"({"version":"1.0","files":["a"]})",
         "invalid type: string \"a\", expected a tuple of size 3 at line 1 column 29"},
        {R"({"version":"1.0","files":[],"placing":[["a",1,2]]})",
         "invalid type: integer `2`, expected a string at line 1 column 47"},
    };
    for (const auto& c : cases) {
        auto got = seen_from_json(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error(), c.error) << c.text;
    }

    // Writing is compact, and slot and owns are always written, even when false. unfinished is
    // written only when true and placing only when non-empty, so both are missing from the first
    // text.
    Seen seen{"1.0", {{"a.ff", 1, 2}}, "/mods/x", false, false, {}};
    EXPECT_EQ(seen_to_json(seen).value(), R"({"version":"1.0","files":[["a.ff",1,2]],"slot":"/mods/x","owns":false})");
    seen.unfinished = true;
    seen.owns = true;
    seen.placing = {{"b.ff", 3, "cd"}};
    const auto full = seen_to_json(seen).value();
    EXPECT_EQ(
        full,
        R"({"version":"1.0","files":[["a.ff",1,2]],"slot":"/mods/x","unfinished":true,"owns":true,"placing":[["b.ff",3,"cd"]]})");
    auto back = seen_from_json(full);
    ASSERT_TRUE(back);
    EXPECT_EQ(seen_to_json(*back).value(), full);
}

// Each entry is read from either a {"from","to"} object or a two-element array, but it is always
// written back as a pretty object. The top level must be an array.
TEST(MovedList, ReadsArraysAndWritesPretty) {
    auto empty = moved_list_from_json("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(moved_list_from_json(R"({"from":"a","to":"b"})").error(),
              "invalid type: map, expected a sequence at line 1 column 0");
    auto list = moved_list_from_json(R"([{"from":"/p/a.dll","to":"/b/a.dll"},["/p/c","/b/c"]])");
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(1).to.native(), "/b/c");
    EXPECT_EQ(moved_list_to_json(*list).value(),
              "[\n"
              "  {\n"
              "    \"from\": \"/p/a.dll\",\n"
              "    \"to\": \"/b/a.dll\"\n"
              "  },\n"
              "  {\n"
              "    \"from\": \"/p/c\",\n"
              "    \"to\": \"/b/c\"\n"
              "  }\n"
              "]");
    EXPECT_EQ(moved_list_to_json({}).value(), "[]");
    // One entry with a bad path fails the whole list.
    std::vector<Moved> bad{{"/ok", std::filesystem::path(std::string("/b/\xc3"))}};
    EXPECT_EQ(moved_list_to_json(bad).error(), "path contains invalid UTF-8 characters");
}

TEST(LaunchNoteRecord, PrevAndConfig) {
    // "prev" is required but may be null or any JSON value, and "config" is an optional path that
    // is left out when absent.
    auto null_prev = launch_note_from_json(R"({"ours":"+set fs_game mods/x","prev":null})");
    ASSERT_TRUE(null_prev) << null_prev.error();
    EXPECT_TRUE(null_prev->prev.is_null());
    EXPECT_FALSE(null_prev->config);
    EXPECT_EQ(launch_note_to_json(*null_prev).value(), "{\n  \"ours\": \"+set fs_game mods/x\",\n  \"prev\": null\n}");

    // The missing-key error points at the closing brace, byte 12.
    EXPECT_EQ(launch_note_from_json(R"({"ours":"x"})").error(), "missing field `prev` at line 1 column 12");

    // prev is written back as read: key order z then a, and the float 2.5 unchanged.
    auto full = launch_note_from_json(R"({"ours":"x","prev":{"z":1,"a":[2.5]},"config":"/p/config.json"})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(launch_note_to_json(*full).value(),
              "{\n"
              "  \"ours\": \"x\",\n"
              "  \"prev\": {\n"
              "    \"z\": 1,\n"
              "    \"a\": [\n"
              "      2.5\n"
              "    ]\n"
              "  },\n"
              "  \"config\": \"/p/config.json\"\n"
              "}");
}

TEST(KeptList, ItemsFromValueAndWholeFile) {
    // kept_list_from_value reads a value that is already parsed, so its errors carry no line or
    // column. "moving" defaults to false when absent.
    auto doc = parse_json_bytes(std::string_view(
        R"({"kept":[{"from":"a.txt","to":"/k/a.txt","bytes":3,"why":"yours"},["b","/k/b",4,"changed",true]]})"));
    ASSERT_TRUE(doc);
    auto items = kept_list_from_value((*doc)["kept"]);
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_FALSE(items->at(0).moving);
    EXPECT_TRUE(items->at(1).moving);

    struct Case {
        std::string_view kept;
        std::string_view error;
    };
    // An array entry may have four or five elements: six is too many and three too few. bytes must
    // be an integer, so 1.5 is refused.
    const Case cases[] = {
        {R"([{"from":"a","to":"b","why":"c"}])", "missing field `bytes`"},
        {R"([["a","b",1,"c",false,1]])", "invalid length 6, expected fewer elements in array"},
        {R"([["a","b",1]])", "invalid length 3, expected struct Kept with 5 elements"},
        {R"([{"from":"a","to":"b","bytes":1.5,"why":"c"}])", "invalid type: floating point `1.5`, expected u64"},
        {R"({"from":"a"})", "invalid type: map, expected a sequence"},
        {R"(null)", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto got = kept_list_from_value(parse_json_text(c.kept).value());
        ASSERT_FALSE(got) << c.kept;
        EXPECT_EQ(got.error(), c.error) << c.kept;
    }

    // kept_file_to_json puts the source folder under "from" and the list under "kept". "moving" is
    // written only when true.
    std::vector<Kept> list{{"a.txt", "/k/a.txt", 3, "yours", false}, {"b", "/k/b", 4, "changed", true}};
    EXPECT_EQ(kept_file_to_json("/mods/x", list).value(),
              "{\n"
              "  \"from\": \"/mods/x\",\n"
              "  \"kept\": [\n"
              "    {\n"
              "      \"from\": \"a.txt\",\n"
              "      \"to\": \"/k/a.txt\",\n"
              "      \"bytes\": 3,\n"
              "      \"why\": \"yours\"\n"
              "    },\n"
              "    {\n"
              "      \"from\": \"b\",\n"
              "      \"to\": \"/k/b\",\n"
              "      \"bytes\": 4,\n"
              "      \"why\": \"changed\",\n"
              "      \"moving\": true\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(kept_file_to_json(std::filesystem::path(std::string("/\xff")), list).error(),
              "path contains invalid UTF-8 characters");
}

// The built-in rules are parsed from the embedded text, and each sha256 must be 64 lowercase hex
// digits.
TEST(NerkRulesRecord, BuiltInRulesRead) {
    auto rules = builtin_nerk_rules();
    ASSERT_TRUE(rules) << rules.error();
    EXPECT_EQ(rules->marker_files, (std::vector<std::string>{"zorvane-nerk.json", "zorvane-lan-only.json"}));
    EXPECT_EQ(rules->name_patterns.size(), 6u);
    ASSERT_EQ(rules->sha256.size(), 5u);
    for (const auto& fp : rules->sha256) {
        EXPECT_EQ(fp.size(), 64u);
        EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos) << fp;
    }
    EXPECT_TRUE(embedded::nerk_files_json.starts_with("{\n  \"schema\": \"zorvane-nerk-files/1\",\n"));
    EXPECT_TRUE(embedded::nerk_files_json.ends_with("]\n}\n"));

    // sha256 may be absent and then reads as empty, while marker_files may be an empty list.
    auto no_sha = nerk_rules_from_json(R"({"marker_files":[],"name_patterns":["*.x"],"lan_only_keys":1})");
    ASSERT_TRUE(no_sha);
    EXPECT_TRUE(no_sha->sha256.empty());
    // marker_files is required even when name_patterns is given, and the error points at the
    // closing brace, byte 20.
    EXPECT_EQ(nerk_rules_from_json(R"({"name_patterns":[]})").error(),
              "missing field `marker_files` at line 1 column 20");
}
