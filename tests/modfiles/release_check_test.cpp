/*
 * Tests check_release_record, allowed_zip_host and release_install_path, the checks a release
 * record goes through before its files or addresses are used. A table of cases starts from a sound
 * record and changes one field in each case. It expects either no refusal or a code with an exact
 * message. record_invalid wraps a reason in a fixed sentence that names the asked version, while
 * record_bad_path gives the whole message. The host tests show which download addresses pass:
 * lowercase https only, with no port or user part, and a host of plain DNS characters from a fixed
 * set of names and their subdomains.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modfiles/release_check.hpp"
#include "support/mod_folder.hpp"

using namespace zorvane;
using zorvane::test::release_record;
using zorvane::test::test_slot;

namespace {

const std::string slot(test_slot);
// Every listed path must start with this prefix to lie inside the mod folder.
const std::string base = "mods/" + slot + "/";

// mod.ff sits at index 0, and index 1 holds the file that most cases change.
Record sound_record() { return release_record({{"mod.ff", "fast"}, {"zone/all/a.ff", "a"}, {"mod.json", "{}"}}); }

}  // namespace

TEST(ReleaseRecordCheck, EveryRuleAndRefusal) {
    struct Case {
        std::string name;
        std::function<void(Record&)> change;
        std::string code;    // empty: the record passes
        std::string reason;  // "record_invalid": the words in parentheses; "record_bad_path": the whole message
    };
    // path_of returns a change that replaces the second file's path, so one factory serves every
    // path case.
    auto path_of = [](std::string p) { return [p](Record& r) { r.files[1].path = p; }; };
    auto bad_name = [](const std::string& p) { return "The release lists a file with a bad name: " + p; };
    // These are 64 hex digits, the right length but upper case, which shows that fingerprints must
    // be lower case.
    const std::string hex_upper(64, 'A');
    // Mixed case passes, and so do names that only resemble devices or working files. Devices are
    // refused in any case and with any extension. Names ending in '.' or a space are refused, as
    // are those carrying the app's working-file suffixes in any case. Duplicates are found
    // case-insensitively, and mod.ff must appear in lower case.
    const std::vector<Case> cases = {
        {"sound", [](Record&) {}, "", ""},
        {"mixed-case names", path_of(base + "Zone/All/B.FF"), "", ""},
        {"names that only look like reserved ones", path_of(base + "com10/console.log/a.partial"), "", ""},
        {"own address on the file host", [](Record& r) { r.files[1].url = "https://files.zorvane.ai/a.ff"; }, "", ""},
        {"schema", [](Record& r) { r.schema = "zorvane-release/2"; }, "record_invalid", "format zorvane-release/2"},
        {"version", [](Record& r) { r.version = "1.0.1"; }, "record_invalid", "it says version 1.0.1"},
        {"slot", [](Record& r) { r.slot = "other"; }, "record_invalid", "mod folder other"},
        {"fs_game", [](Record& r) { r.fs_game = "mods/other"; }, "record_invalid", "mod folder " + slot},
        {"no files", [](Record& r) { r.files.clear(); }, "record_invalid", "no files"},
        {"outside: longer folder", path_of("mods/" + slot + "x/file"), "record_bad_path",
         "The release lists a file outside the mod folder: mods/" + slot + "x/file"},
        {"outside: other folder", path_of("mods/other/file"), "record_bad_path",
         "The release lists a file outside the mod folder: mods/other/file"},
        {"dot dot", path_of(base + "a/../b"), "record_bad_path", bad_name(base + "a/../b")},
        {"dot", path_of(base + "./b"), "record_bad_path", bad_name(base + "./b")},
        {"empty part", path_of(base + "a//b"), "record_bad_path", bad_name(base + "a//b")},
        {"trailing slash", path_of(base + "a/"), "record_bad_path", bad_name(base + "a/")},
        {"backslash", path_of(base + "a\\b"), "record_bad_path", bad_name(base + "a\\b")},
        {"colon", path_of(base + "c:b"), "record_bad_path", bad_name(base + "c:b")},
        {"control", path_of(base + "a\tb"), "record_bad_path", bad_name(base + "a\tb")},
        {"trailing dot", path_of(base + "maps./a"), "record_bad_path", bad_name(base + "maps./a")},
        {"trailing space", path_of(base + "a "), "record_bad_path", bad_name(base + "a ")},
        {"device", path_of(base + "con"), "record_bad_path", bad_name(base + "con")},
        {"device with extension", path_of(base + "x/CON.txt"), "record_bad_path", bad_name(base + "x/CON.txt")},
        {"device NUL", path_of(base + "Nul.ff"), "record_bad_path", bad_name(base + "Nul.ff")},
        {"device AUX", path_of(base + "aux"), "record_bad_path", bad_name(base + "aux")},
        {"device COM1", path_of(base + "com1.gsc"), "record_bad_path", bad_name(base + "com1.gsc")},
        {"device LPT9", path_of(base + "LPT9"), "record_bad_path", bad_name(base + "LPT9")},
        {"download part", path_of(base + "mod.ff.part"), "record_bad_path", bad_name(base + "mod.ff.part")},
        {"new copy", path_of(base + ".a.ff.ZORVANE-NEW"), "record_bad_path", bad_name(base + ".a.ff.ZORVANE-NEW")},
        {"move copy", path_of(base + ".a.zorvane-part"), "record_bad_path", bad_name(base + ".a.zorvane-part")},
        {"old working file", path_of(base + "a.ruel-tmp"), "record_bad_path", bad_name(base + "a.ruel-tmp")},
        {"record part", path_of(base + "x.json.part/a"), "record_bad_path", bad_name(base + "x.json.part/a")},
        {"replacing write's sibling", path_of(base + "a.ff.zorvane-tmp-0123456789abcdef"), "record_bad_path",
         bad_name(base + "a.ff.zorvane-tmp-0123456789abcdef")},
        {"sibling in capitals", path_of(base + "A.FF.ZORVANE-TMP-0123456789ABCDEF/x"), "record_bad_path",
         bad_name(base + "A.FF.ZORVANE-TMP-0123456789ABCDEF/x")},
        {"only like a sibling", path_of(base + "a.zorvane-tmp-1/b.zorvane-tmp-x"), "", ""},
        {"a name siblings had before", path_of(base + "a.ff.tmp-12-0"), "", ""},
        {"upper-case fingerprint", [&](Record& r) { r.files[1].sha256 = hex_upper; }, "record_invalid",
         "fingerprint of " + base + "zone/all/a.ff"},
        {"short fingerprint", [](Record& r) { r.files[1].sha256.pop_back(); }, "record_invalid",
         "fingerprint of " + base + "zone/all/a.ff"},
        {"hostile own address", [](Record& r) { r.files[1].url = "https://evil.example?.files.zorvane.ai/a.ff"; },
         "record_invalid", "address of " + base + "zone/all/a.ff"},
        {"listed twice",
         [](Record& r) {
             // These differ only in case, so they count as one file listed twice, and the message
             // names the later spelling.
             r.files[1].path = base + "Maps/a.ff";
             r.files[2].path = base + "maps/A.ff";
         },
         "record_invalid", base + "maps/A.ff listed twice"},
        {"fast file in capitals", [](Record& r) { r.files[0].path = base + "MOD.FF"; }, "record_invalid", "no mod.ff"},
        {"fast file missing", [](Record& r) { r.files.erase(r.files.begin()); }, "record_invalid", "no mod.ff"},
        {"zip of size 0", [](Record& r) { r.zip.size = 0; }, "record_invalid", "the zip's address"},
        {"hostile zip address", [](Record& r) { r.zip.url = "https://evil.example#.files.zorvane.ai/r.zip"; },
         "record_invalid", "the zip's address"},
    };
    for (const auto& c : cases) {
        Record record = sound_record();
        c.change(record);
        // The asked version and the expected slot come from the caller, and the record must agree
        // with both.
        auto refused = check_release_record(record, "1.0.0", slot);
        if (c.code.empty()) {
            EXPECT_FALSE(refused) << c.name << ": " << refused->message;
            continue;
        }
        ASSERT_TRUE(refused) << c.name;
        EXPECT_EQ(refused->code, c.code) << c.name;
        // For record_invalid, the message wraps c.reason in a fixed sentence that names the asked
        // version. Every other code gives the reason as the whole message.
        const std::string want = c.code == "record_invalid"
                                     ? "The release information for 1.0.0 looks wrong (" + c.reason +
                                           "). Try again later, or get the newest app from Zorvane/ruel."
                                     : c.reason;
        EXPECT_EQ(refused->message, want) << c.name;
        // None of these refusals carries a fix, a refused flag or details.
        EXPECT_EQ(refused->fix, "") << c.name;
        EXPECT_FALSE(refused->refused) << c.name;
        EXPECT_TRUE(refused->details.is_null()) << c.name;
    }
}

TEST(ReleaseRecordCheck, NamesTheAskedVersionAndABadExpectedFolder) {
    Record record = sound_record();
    record.version = "1.2.0";
    // The sentence names the asked version, 1.2.1, while the reason gives the record's own, 1.2.0.
    auto refused = check_release_record(record, "1.2.1", slot);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message,
              "The release information for 1.2.1 looks wrong (it says version 1.2.0). Try again "
              "later, or get the newest app from Zorvane/ruel.");

    // The expected folder itself must be a plain name, even when the record agrees with it.
    Record odd = release_record({{"mod.ff", "x"}}, "1.0.0", "a b");
    refused = check_release_record(odd, "1.0.0", "a b");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->message.find("(mod folder a b)"), std::string::npos);
}

// The host compared is the one libcurl connects to, and it must be the host as written: then path,
// query and fragment may hold anything a URL may.
TEST(AllowedZipHost, ComparesTheHostLibcurlConnectsTo) {
    // Only lowercase https passes. No port is allowed, not even an empty one, and no user part.
    // The host ends at the first '/', and escapes, backslashes, spaces or tabs in it are refused.
    // The path and query may hold escapes and non-ASCII bytes, but a trailing newline is refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://files.zorvane.ai/t6/ruel-1.0.0/my%20file.ff", true},
        {"https://files.zorvane.ai/t6/ruel-1.0.0/ruel-1.0.0.zip?v=2", true},
        {"https://bucket.r2.cloudflarestorage.com/r.zip?X-Amz-Signature=ab%2Fcd&X-Amz-Date=20260101T000000Z", true},
        {"https://files.zorvane.ai/r.zip#part", true},
        {"https://zorvane.ai/ruel/r.zip", true},
        {"https://files.zorvane.ai/t6/ruel-1.0.0/r.zip", true},
        {"https://FILES.Zorvane.AI/r.zip", true},
        {"https://zorvane.ai", true},
        {"https://bucket.r2.cloudflarestorage.com/r.zip", true},
        {"http://files.zorvane.ai/r.zip", false},
        {"HTTPS://files.zorvane.ai/r.zip", false},
        {"https://files.zorvane.ai:443/r.zip", false},
        {"https://evilzorvane.ai/r.zip", false},
        {"https://zorvane.ai.evil.example/r.zip", false},
        {"https://r2.cloudflarestorage.com/r.zip", false},
        {"https:///r.zip", false},
        {"https://", false},
        {"", false},
        // What a URL parser would send to evil.example although the text ends in the file host.
        {"https://evil.example?.files.zorvane.ai/r.zip", false},
        {"https://evil.example#.files.zorvane.ai/r.zip", false},
        {"https://evil.example@files.zorvane.ai/r.zip", false},
        {"https://files.zorvane.ai@evil.example/r.zip", false},
        {"https://evil.example\\.files.zorvane.ai/r.zip", false},
        {"https://evil.example%2f.files.zorvane.ai/r.zip", false},
        {"https://evil.example .files.zorvane.ai/r.zip", false},
        {"https://evil.example\t.files.zorvane.ai/r.zip", false},
        {"https://evil.example?.zorvane.ai/r.zip", false},
        {"https://evil.example#.zorvane.ai/r.zip", false},
        {"https://x%2E.files.zorvane.ai/r.zip", false},
        {"https://:@files.zorvane.ai/r.zip", false},
        {"https://files.zorvane.ai:/r.zip", false},
        {"https://files.zorvane.ai/r.zip\n", false},
        {"https://files.zorvane.ai/r.zip?x=1", true},
        {"https://files.zorvane.ai/\xc3\xa9.zip", true},
    };
    for (const auto& [address, allowed] : cases) EXPECT_EQ(allowed_zip_host(address), allowed) << address;
}

// libcurl's IDN step rewrites a host that holds anything a DNS name doesn't, so the host compared
// would not be the one connected to: only ASCII letters, digits, '.' and '-' pass.
TEST(AllowedZipHost, OnlyWhatADnsNameHolds) {
    // A label already in xn-- form passes because it is plain ASCII. Hyphens and digits are fine,
    // but underscore, tilde and '!' are not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://evil.com%zz.zorvane.ai/x", false},
        {"https://evil.com\xef\xbc\x8f.zorvane.ai/x", false},  // U+FF0F, a fullwidth solidus
        {"https://evil.com\xe3\x80\x82.zorvane.ai/x", false},  // U+3002, an ideographic full stop
        {"https://evil.com\xef\xbc\x8e.zorvane.ai/x", false},  // U+FF0E, a fullwidth full stop
        {"https://evil.com\xef\xbd\xa1.zorvane.ai/x", false},  // U+FF61, a halfwidth ideographic full stop
        {"https://evil.com%.zorvane.ai/x", false},
        {"https://evil.com%2e.zorvane.ai/x", false},
        {"https://f\xc3\xafles.zorvane.ai/x", false},  // a letter beyond ASCII
        {"https://files.zorvane.a\xc3\xaf/x", false},
        {"https://bucket\xe3\x80\x82r2.cloudflarestorage.com/x", false},
        {"https://a_b.zorvane.ai/x", false},
        {"https://a~b.zorvane.ai/x", false},
        {"https://a!b.zorvane.ai/x", false},
        {"https://files.zorvane.ai/x", true},
        {"https://FILES.ZORVANE.AI/x", true},
        {"https://cdn-2.files.zorvane.ai/x", true},
        {"https://xn--fles-7oa.zorvane.ai/x", true},
        {"https://my-bucket-01.r2.cloudflarestorage.com/x", true},
        {"https://zorvane.ai/x", true},
    };
    for (const auto& [address, allowed] : cases) EXPECT_EQ(allowed_zip_host(address), allowed) << address;
}

TEST(ReleaseInstallPath, GivesTheRelativePathOrTheRefusal) {
    // The relative path keeps the release's own spelling: Zone/All/Mod.FF stays as written.
    auto relative = release_install_path(slot, base + "Zone/All/Mod.FF");
    ASSERT_TRUE(relative);
    EXPECT_EQ(*relative, platform::Path("Zone/All/Mod.FF"));

    auto refused = release_install_path("bad/slot", "mods/bad/slot/a");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "record_bad_path");
    EXPECT_EQ(refused.error().message, "The release names a bad mod folder: bad/slot");

    Record record = sound_record();
    record.files[1].path = base + "a//b";
    // Files whose path is refused are skipped, so the bad second entry drops out and the others
    // keep their order.
    EXPECT_EQ(release_install_paths(record), (std::vector<platform::Path>{"mod.ff", "mod.json"}));
}
