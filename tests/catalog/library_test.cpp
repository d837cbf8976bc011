/*
 * Exercises the library of mods: the built-in ruel entry, an extra entry read from the file named
 * by ZORVANE_STANDIN, resolving a mod id to the side that handles it, and answering owner
 * requests. library_entries puts the built-in entry first and then the file's entry, which must
 * pass a strict read or is dropped whole. Removing the file takes its entry away on the very next
 * call to resolve_mod or answer_for_owner. Answers for the standin owner come from the file
 * itself, while other owners are passed to an AreaRouter with the mod id added to the arguments.
 */
#include <gtest/gtest.h>

#include "catalog/library.hpp"
#include "catalog/owner_answers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zorvane {
namespace {

using test::ScopedEnv;
using test::TempDir;

// No network is used here; the fixture only supplies folders and an environment guard.
class Library : public ::testing::Test {
protected:
    TempDir temp;
    ScopedEnv env;
    AppContext ctx;

    Library() {
        ctx.app_home = temp / "app";
        ctx.plutonium_root = temp / "Plutonium";
    }
    // Writes the text to standin.json inside the temp folder and points ZORVANE_STANDIN at it.
    void standin(const std::string& text) {
        test::write_text(temp / "standin.json", text);
        env.set("ZORVANE_STANDIN", (temp / "standin.json").string());
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& e : library_entries(ctx)) out.push_back(e.id);
        return out;
    }
};

// Builds {"entry": {<members>}<rest>}; rest defaults to an answers object, so the file is valid
// apart from the entry under test.
std::string standin_entry(const std::string& entry_members,
                          const std::string& rest = R"(, "answers": {"status": [1, "x"]})") {
    return R"({"entry": {)" + entry_members + "}" + rest + "}";
}
// Holds every field but modes; each case adds modes itself, so leaving it out tests the
// missing-modes rule.
const std::string base_members =
    R"("id": "alt", "name": "Alt", "kind": "release", "owner": "standin", "game": "t6zm", "slot": "alt")";

TEST_F(Library, BuiltInEntryAlone) {
    for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
        if (value) env.set("ZORVANE_STANDIN", value);
        auto entries = library_entries(ctx);
        ASSERT_EQ(entries.size(), 1u);
        const Entry& e = entries[0];
        EXPECT_EQ(e.id, "ruel");
        EXPECT_EQ(e.owner, "core");
        EXPECT_EQ(e.kind, "release");
        EXPECT_EQ(e.modes, std::vector<std::string>{"online"});
        // The built-in entry's feed is the edition's download_page, and releases_page is copied as
        // is.
        EXPECT_EQ(e.feed, built_in_edition().download_page);
        EXPECT_EQ(e.releases_page, built_in_edition().releases_page);
        EXPECT_FALSE(e.installed);
        EXPECT_FALSE(e.shelf);
        EXPECT_TRUE(e.extra.is_null());
    }
    // Writing mod.json under the slot folder is enough for installed to carry that version.
    test::write_text(ctx.plutonium_root / "storage/t6/mods/vr_transit_morvil/mod.json",
                     R"({"name": "Embra of the Wakent", "version": "0.1.4"})");
    EXPECT_EQ(library_entries(ctx)[0].installed, "0.1.4");
    EXPECT_EQ(built_in_edition().file_base, "https://files.zorvane.ai/t6/ruel-");
}

// Each case either yields alt after ruel or leaves only ruel: trailing whitespace is allowed, but
// trailing text, a repeated key, missing modes, a non-boolean lan_only, an owner of core, an id
// equal to the built-in ruel, or a file that is an array all drop the entry.
TEST_F(Library, StandinFileReadStrictly) {
    struct Case {
        std::string text;
        std::vector<std::string> ids;
    } cases[] = {
        {standin_entry(base_members + R"(, "modes": ["online"])"), {"ruel", "alt"}},
        {standin_entry(base_members + R"(, "modes": [])") + " ", {"ruel", "alt"}},
        {standin_entry(base_members + R"(, "modes": [])") + " x", {"ruel"}},          // trailing text
        {standin_entry(base_members + R"(, "modes": [], "id": "again")"), {"ruel"}},  // a key given twice
        {standin_entry(base_members), {"ruel"}},                                      // no modes
        {standin_entry(base_members + R"(, "modes": [], "lan_only": "no")"), {"ruel"}},
        {standin_entry(
             R"("id": "alt", "name": "Alt", "kind": "k", "owner": "core", "game": "g", "slot": "s", "modes": [])"),
         {"ruel"}},
        {standin_entry(
             R"("id": "ruel", "name": "Alt", "kind": "k", "owner": "standin", "game": "g", "slot": "s", "modes": [])"),
         {"ruel"}},
        {"[]", {"ruel"}},
    };
    for (const auto& c : cases) {
        standin(c.text);
        EXPECT_EQ(ids(), c.ids) << c.text;
    }
}

TEST_F(Library, StandinEntryDefaultsAndModes) {
    // The first raw string closes the entry early, so "x": {"y": 1} sits beside entry at the top
    // level and is closed by the default answers text; that is why extra stays null.
    standin(standin_entry(base_members + R"(, "modes": ["online", "lan", "online"], "shelf": null, "installed": "9"})"
                                         R"(, "x": {"y": 1)"));
    auto entries = library_entries(ctx);
    ASSERT_EQ(entries.size(), 2u);
    const Entry& e = entries[1];
    // A missing summary reads as empty, a missing lan_only as false, and a null shelf as false.
    EXPECT_EQ(e.summary, "");
    EXPECT_FALSE(e.lan_only);
    EXPECT_TRUE(e.extra.is_null());
    EXPECT_FALSE(e.shelf);
    EXPECT_EQ(e.installed, "9");
    // "lan" is dropped from modes while the repeated "online" is kept in order; with only "lan"
    // given, the list comes out empty.
    EXPECT_EQ(e.modes, (std::vector<std::string>{"online", "online"}));
    standin(standin_entry(base_members + R"(, "modes": ["lan"])"));
    EXPECT_TRUE(library_entries(ctx)[1].modes.empty());
}

TEST_F(Library, ResolveMod) {
    // No id, an empty id and "ruel" all select the built-in mod.
    for (std::optional<std::string> id :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"ruel"}}) {
        auto t = resolve_mod(ctx, id);
        ASSERT_TRUE(t);
        ASSERT_TRUE(std::holds_alternative<BuiltIn>(*t));
        // Compares addresses: the resolved context refers to the very Edition object that
        // built_in_edition returns.
        EXPECT_EQ(&std::get<BuiltIn>(*t).context.edition(), &built_in_edition());
        EXPECT_EQ(std::get<BuiltIn>(*t).context.app_home, ctx.app_home);
    }
    // Ids are matched case-sensitively, and the fix lists every known id in library order.
    auto other = resolve_mod(ctx, "Ruel");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code, "no_such_mod");
    EXPECT_TRUE(other.error().refused);
    EXPECT_EQ(other.error().message, "There is no mod \"Ruel\" in the library.");
    EXPECT_EQ(other.error().fix, "Use one of: ruel.");

    standin(standin_entry(base_members + R"(, "modes": [])"));
    auto alt = resolve_mod(ctx, "alt");
    ASSERT_TRUE(alt);
    ASSERT_TRUE(std::holds_alternative<Elsewhere>(*alt));
    EXPECT_EQ(std::get<Elsewhere>(*alt).owner, "standin");
    EXPECT_EQ(resolve_mod(ctx, "nope").error().fix, "Use one of: ruel, alt.");

    // With the file gone, the next call no longer knows alt.
    std::filesystem::remove(temp / "standin.json");
    EXPECT_EQ(resolve_mod(ctx, "alt").error().code, "no_such_mod");
}

TEST_F(Library, AnswersForOwners) {
    std::vector<std::string> routed;
    // Records each routed call as "area verb args", so the test can check both what reached the
    // router and in what order.
    const AreaRouter router = [&](const std::string& area, const std::string& verb, Json args) -> Result<Json> {
        routed.push_back(area + " " + verb + " " + args.dump());
        return Json("from the area");
    };
    standin(standin_entry(base_members + R"(, "modes": [])", R"(, "answers": {"status": [1, "x"], "play": null})"));
    // The standin owner's answers come straight from the file: status returns the stored array,
    // and play returns the stored null.
    auto status = answer_for_owner("standin", "status", "alt", Json::object({{"online", true}}), router);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, Json::parse(R"([1, "x"])"));
    auto play = answer_for_owner("standin", "play", "alt", nullptr, router);
    ASSERT_TRUE(play);
    EXPECT_TRUE(play->is_null());

    // A verb that is absent from answers is refused with not_supported.
    auto missing = answer_for_owner("standin", "doctor", "alt", nullptr, router);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "not_supported");
    EXPECT_TRUE(missing.error().refused);
    EXPECT_EQ(missing.error().message, "The stand-in entry has no answer for \"doctor\".");
    EXPECT_EQ(missing.error().fix, "Add one under answers in its file.");

    std::filesystem::remove(temp / "standin.json");
    EXPECT_EQ(answer_for_owner("standin", "status", "alt", nullptr, router).error().code, "not_supported");
    // None of the standin calls reached the router, even after the file was removed.
    EXPECT_TRUE(routed.empty());

    // An area's entry goes to the router with "mod" set: a new key at the end, an old one in its place.
    EXPECT_EQ(answer_for_owner("lan", "status", "x", Json::object({{"online", true}}), router).value(),
              Json("from the area"));
    (void)answer_for_owner("yx", "play", "y", Json::parse(R"({"mod": 1, "a": 2})"), router);
    (void)answer_for_owner("lan", "logs", "z", Json(7), router);
    // Both the lan and yx owners were routed, and the third call shows that a non-object argument,
    // here 7, is replaced by an object holding only "mod".
    EXPECT_EQ(routed, (std::vector<std::string>{R"(lan status {"online":true,"mod":"x"})",
                                                R"(yx play {"mod":"y","a":2})", R"(lan logs {"mod":"z"})"}));
}

}  // namespace
}  // namespace zorvane
