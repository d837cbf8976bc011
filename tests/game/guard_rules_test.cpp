/*
 * Tests the rules that decide whether a single file belongs to the offline-only tooling. The rules
 * cover case-insensitive globbing, LAN-only flags in release JSON, and classifying a file by its
 * name, an embedded plugin tag, a JSON description or a content fingerprint. Further tests cover
 * hashing, the capped folder walk, listing the top level of a folder, and grouping hits into
 * units. Each test builds its own files in a TempDir, so no state is shared between tests. The
 * fault hooks record or fail platform file operations, which lets a test show that a file was
 * judged without ever being opened.
 */
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "game/guard_rules.hpp"
#include "platform/sha256.hpp"
#include "support/fs_faults.hpp"
#include "support/guard_folders.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;
namespace fs = std::filesystem;

namespace {

// One MiB, used to place the plugin tag around the scanner's read boundaries and to size files
// just past them.
constexpr std::size_t mib = 1'048'576;

// Classifies with the shipped rules and turns an empty result into "none", so table rows compare
// plain strings and a file that matches nothing still has a readable expectation.
std::string reason(const Path& path) { return classify_nerk_file(path, guard_rules()).value_or("none"); }

}  // namespace

// Fingerprint n (counting from 1) is the SHA-256 of offline_fingerprint_text(n), so the other
// tests can write those texts to make files that match. A change to either the rules or the texts
// breaks both together.
TEST(GuardRules, FingerprintsAreOfTextsTheTestsMake) {
    const NerkRules rules = guard_rules();
    ASSERT_EQ(rules.sha256.size(), 5u);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(rules.sha256[static_cast<std::size_t>(n - 1)], platform::sha256_hex(offline_fingerprint_text(n)));
}

// Only '*' is special, matching any run including an empty one, and the whole name must match, so
// a trailing ".bak" fails. For example, "a*a" against "a" needs two a's while the name has one, so
// it fails even though the star may match nothing.
TEST(GlobMatch, Table) {
    struct Case {
        std::string pattern, name;
        bool match;
    };
    for (const auto& c : std::vector<Case>{
             {"*.zvpatch", "READ.ZVPATCH", true},
             {"zorvane*.dll", "zorvane.dll", true},
             {"zorvane*.dll", "Zorvane-Helper.DLL", true},
             {"zorvane*.dll", "zorvane.dll.bak", false},
             {"zorvane-nerk*", "zorvane-nerk-extra.txt", true},
             {"*.zorvane-patch.json", "a.zorvane-patch.json", true},
             {"*.zorvane-patch.json", ".zorvane-patch.json", true},
             {"a*a", "a", false},
             {"a*a", "aa", true},
             {"*b*c*", "abxc", true},
             {"*b*c*", "acb", false},
             {"*", "", true},
             {"a?c", "abc", false},  // only * is special
             {"a?c", "A?C", true},
             {"abc", "ABC", true},
             {"ab", "abc", false},
             {"\xc3\x89*", "\xc3\xa9t\xc3\xa9", false},  // only ASCII letters ignore case
         }) {
        // Streams the pattern and name so a failing row identifies itself.
        EXPECT_EQ(glob_match_ci(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    }
}

// Only a real boolean true counts; the string "true" and the number 1 do not. It is looked for at
// the top level and inside "build" and "lock" objects, and a non-empty "lan_limits" array in
// "lock" also counts. A top-level false does not hide a true inside "build", while arrays in place
// of those objects, or a top level that is no object, give false.
TEST(ReleaseSaysLanOnly, Table) {
    struct Case {
        std::string json;
        bool lan_only;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"lan_only": true})", true},
             {R"({"lan_only": "true"})", false},
             {R"({"lan_only": 1})", false},
             {R"({"lan_only": false, "build": {"lan_only": true}})", true},
             {R"({"build": [true]})", false},
             {R"({"lock": {"lan_only": true}})", true},
             {R"({"lock": {"lan_limits": []}})", false},
             {R"({"lock": {"lan_limits": [0]}})", true},
             {R"({"lock": {"lan_limits": {"a": 1}}})", false},
             {R"({"lock": [true]})", false},
             {R"([{"lan_only": true}])", false},
             {R"(true)", false},
         }) {
        EXPECT_EQ(release_says_lan_only(Json::parse(c.json)), c.lan_only) << c.json;
    }
}

// The rows show the order of checks. Marker names come first, then other names, then the tag for
// plugin extensions only, then LAN-only descriptions for certain JSON names, then fingerprints. A
// mod.json that isn't JSON still matches by its bytes, while a .txt holding a known text does not.
TEST(ClassifyNerkFile, ReasonsInOrder) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        std::string why;
    };
    // Only 40 bytes past 1 MiB, so the file is barely longer than the first read. Its .DLL and
    // .txt copies show that the extension alone decides whether content is searched.
    std::string tagged_across(mib + 40, 'a');
    tagged_across.replace(mib + 10, plugin_tag.size(), plugin_tag);  // straddles the first read's end
    // A tiny file holding the whole tag, used to show that a matching name wins before any content
    // is looked at.
    const std::string short_tagged = "x" + std::string(plugin_tag);

    // Other rows check that a 20-byte prefix of the tag, or 3 MiB with no tag, gives none. Leading
    // bytes before a JSON object and trailing white space are accepted, while a second value or
    // bytes that aren't valid text reject the description. A name that isn't one of the
    // description names is never parsed.
    const std::vector<Case> cases = {
        {"ZORVANE-NERK.JSON", "", "marker"},
        {"Zorvane-Lan-Only.json", "{}", "marker"},
        {"zorvane-nerk-extra.txt", "", "name"},
        {"zorvane-nerk.dll", short_tagged, "name"},  // the name test comes first
        {"hooks.zvpatch", "", "name"},
        {"Across.DLL", tagged_across, "plugin_marker"},
        {"across.txt", tagged_across, "none"},  // only plugins are searched
        {"first.asi", std::string(plugin_tag) + "rest", "plugin_marker"},
        {"short.dll", std::string(plugin_tag.substr(0, 20)), "none"},
        {"plain.dll", std::string(3 * mib, 'q'), "none"},
        {".dll", std::string(plugin_tag), "none"},  // a leading dot is no extension
        {"mod.json", R"({"build": {"lan_only": true}})", "lan_only"},
        {"MOD.JSON", R"({"lan_only": "true"})", "none"},
        {"yx-build.json", "\xef\xbb\xbf\xef\xbb\xbf{\"lock\": {\"lan_limits\": [1]}}  \n", "lan_only"},
        {"zorvane-release.json", R"({"lan_only": true} {})", "none"},               // more after the value
        {"zorvane-release.JSON", "{\"lan_only\": true, \"x\": \"\xff\"}", "none"},  // not UTF-8
        {"other.json", R"({"lan_only": true})", "none"},
        {"data.bin", offline_fingerprint_text(3), "fingerprint"},
        {"Tool.EXE", offline_fingerprint_text(5), "fingerprint"},
        {"mod.json", offline_fingerprint_text(1), "fingerprint"},  // no JSON, but its bytes are known
        {"data.txt", offline_fingerprint_text(2), "none"},
        {"data.bin", offline_fingerprint_text(2) + " ", "none"},
    };
    // Each case gets its own numbered folder, so repeated names such as mod.json and data.bin
    // never overwrite an earlier row's file.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Path file = dir / std::to_string(i) / cases[i].name;
        write_text(file, cases[i].bytes);
        EXPECT_EQ(reason(file), cases[i].why) << cases[i].name;
    }
}

TEST(ClassifyNerkFile, LinksOddNamesAndThingsThatAreNoFiles) {
    TempDir dir;
    // The tagged file has no plugin extension, so only the .dll link pointing at it can make it a
    // plugin.
    write_tagged_file(dir / "real.bin", 100, 50);
    fs::create_symlink(dir / "real.bin", dir / "linked.dll");
    EXPECT_EQ(reason(dir / "linked.dll"), "plugin_marker");  // links followed
    // A broken link has nothing to read, but a marker name needs no read, so the broken link named
    // like a marker still counts.
    fs::create_symlink(dir / "gone", dir / "broken.dll");
    EXPECT_EQ(reason(dir / "broken.dll"), "none");
    fs::create_symlink(dir / "gone", dir / "zorvane-nerk.json");
    EXPECT_EQ(reason(dir / "zorvane-nerk.json"), "marker");  // the name alone counts

    // Names holding a byte that isn't valid text are still judged by their extension and by their
    // name prefix.
    write_tagged_file(dir / std::string("odd-\xff.dll"), 30, 5);
    EXPECT_EQ(reason(dir / std::string("odd-\xff.dll")), "plugin_marker");
    write_text(dir / std::string("zorvane-nerk-\xfe.txt"), "");
    EXPECT_EQ(reason(dir / std::string("zorvane-nerk-\xfe.txt")), "name");

    // A folder named like a plugin, the root folder and a path ending in ".." are all classified
    // as none.
    make_folders(dir / "folder.dll");
    EXPECT_EQ(reason(dir / "folder.dll"), "none");
    EXPECT_EQ(reason(Path("/")), "none");
    EXPECT_EQ(reason(dir / "folder.dll" / ".."), "none");

    // A pipe with a description's or a plugin's name is never opened (it would wait for a writer).
    ASSERT_EQ(::mkfifo((dir / "mod.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.dll").c_str(), 0600), 0);
    EXPECT_EQ(reason(dir / "mod.json"), "none");
    EXPECT_EQ(reason(dir / "pipe.dll"), "none");
}

// The hook records every open. A 70,000,000-byte file is judged too large without being opened,
// and with an empty fingerprint list even a known text is never opened.
TEST(ClassifyNerkFile, LargeFilesAreNotFingerprinted) {
    TempDir dir;
    const Path big = dir / "big.bin";
    write_text(big, "");
    // Sparse, so the test needs almost no disk space while the file's size still exceeds the
    // limit.
    fs::resize_file(big, 70'000'000);  // sparse
    std::vector<Path> opened;
    ScopedFaults faults;
    faults.hook([&](platform::FsOp op, const Path& path, const Path&) {
        if (op == platform::FsOp::open) opened.push_back(path);
    });
    EXPECT_EQ(reason(big), "none");
    EXPECT_TRUE(opened.empty());

    NerkRules no_prints = guard_rules();
    no_prints.sha256.clear();
    write_text(dir / "known.bin", offline_fingerprint_text(4));
    EXPECT_FALSE(classify_nerk_file(dir / "known.bin", no_prints));
    EXPECT_TRUE(opened.empty());
}

// The tag is found when it starts at the very beginning, just before, at or after each boundary,
// or near the end of the file. A file that ends part-way through the tag, or a file that is
// missing, gives false rather than an error.
TEST(PluginTag, FoundWhereverItLies) {
    TempDir dir;
    // Offsets around both read boundaries: the first read ends at 1 MiB + 20, the next at 2 MiB + 20.
    for (std::size_t offset : {std::size_t{0}, mib - 1, mib, mib + 19, mib + 20, 2 * mib, 2 * mib + 1, 2 * mib + 30}) {
        write_tagged_file(dir / "p.dll", 2 * mib + 51, offset);
        EXPECT_TRUE(file_carries_plugin_tag(dir / "p.dll")) << offset;
    }
    write_tagged_file(dir / "cut.dll", mib + 30, mib + 20);  // the file ends inside the tag
    EXPECT_FALSE(file_carries_plugin_tag(dir / "cut.dll"));
    EXPECT_FALSE(file_carries_plugin_tag(dir / "missing.dll"));
}

// The digest is the standard SHA-256 of the three bytes "abc". A missing file gives an empty
// result, not an error.
TEST(FileSha256Hex, DigestOrNone) {
    TempDir dir;
    write_text(dir / "a", "abc");
    EXPECT_EQ(file_sha256_hex(dir / "a"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(file_sha256_hex(dir / "missing"));
}

// Links to folders are followed, but a folder already read is not read again, so the loops through
// back and up list one.txt once. Files under an outside folder appear under the link's path, and
// broken links and odd names are listed as entries. The expectations assume walk_depth_limit is
// 32.
TEST(WalkFolderCapped, LinksLoopsDepthAndOddNames) {
    TempDir dir;
    const Path start = dir / "start";
    write_text(start / "a" / "one.txt", "1");
    fs::create_directory_symlink(start / "a", start / "a" / "back");  // a link to its own folder
    fs::create_directory_symlink(start, start / "a" / "up");          // and one to the start
    write_text(dir / "outside" / "out.txt", "o");
    fs::create_directory_symlink(dir / "outside", start / "linked");
    fs::create_symlink(dir / "gone", start / "broken.dll");
    write_text(start / std::string("odd-\xff.dll"), "x");

    // Each level N adds folder dN holding at-N.txt, so that file sits N folders below start.
    Path deep = start;
    for (int level = 1; level <= walk_depth_limit + 1; ++level) {
        deep /= "d" + std::to_string(level);
        write_text(deep / ("at-" + std::to_string(level) + ".txt"), "");
    }

    std::vector<Path> out;
    walk_folder_capped(start, out);
    // count matches a full path, while found_name matches a file name anywhere, which catches a
    // file reached by a second path.
    auto count = [&](const Path& p) { return std::count(out.begin(), out.end(), p); };
    auto found_name = [&](const std::string& name) {
        return std::count_if(out.begin(), out.end(), [&](const Path& p) { return p.filename() == name; });
    };
    EXPECT_EQ(found_name("one.txt"), 1);  // neither link reads the folder again
    EXPECT_EQ(count(start / "linked" / "out.txt"), 1);
    EXPECT_EQ(count(start / "broken.dll"), 1);
    EXPECT_EQ(count(start / std::string("odd-\xff.dll")), 1);
    EXPECT_EQ(found_name("at-32.txt"), 1);
    EXPECT_EQ(found_name("at-33.txt"), 0);  // 33 levels down is not read
    // symlink_status treats a link to a folder as a folder, so this proves that only non-folders
    // are ever returned.
    for (const auto& p : out) EXPECT_FALSE(fs::is_directory(fs::symlink_status(p))) << p;

    out.clear();
    walk_folder_capped(dir / "missing", out);
    EXPECT_TRUE(out.empty());
}

// Only regular files at the top level are listed, including links that lead to one, while
// subfolders and broken links are left out. Sorting is bytewise, so "B.txt" precedes "b.txt", and
// a missing folder gives an empty list.
TEST(ListTopFiles, RegularFilesSorted) {
    TempDir dir;
    write_text(dir / "b.txt", "");
    write_text(dir / "B.txt", "");
    write_text(dir / "a" / "inner.txt", "");
    fs::create_symlink(dir / "b.txt", dir / "c-link.txt");
    fs::create_symlink(dir / "gone", dir / "d-broken.txt");
    EXPECT_EQ(list_top_files(dir.path()), (std::vector<Path>{dir / "B.txt", dir / "b.txt", dir / "c-link.txt"}));
    EXPECT_TRUE(list_top_files(dir / "missing").empty());
}

// A marker or LAN-only description inside mods/<name>/, however deep, makes mods/<name> the unit,
// and a later hit in the same unit adds nothing. A name hit, a file placed directly in mods and a
// file outside mods are each their own unit.
TEST(AddOursItem, MarksInAModFolderMakeTheFolderTheUnit) {
    TempDir dir;
    AppContext ctx;
    ctx.plutonium_root = dir / "plu";
    const Path mods = ctx.plutonium_root / "storage" / "t6" / "mods";
    make_folders(mods / "X" / "sub");
    make_folders(mods / "Y");
    write_text(mods / "loose.json", "");

    std::vector<OursItem> list;
    add_ours_item(ctx, mods / "X" / "sub" / "zorvane-nerk.json", why_marker, list);
    add_ours_item(ctx, mods / "X" / "zorvane-lan-only.json", why_marker, list);  // same unit: not added
    add_ours_item(ctx, mods / "Y" / "mod.json", why_lan_only, list);
    add_ours_item(ctx, mods / "Y" / "zorvane.dll", why_name, list);    // a name is its own unit
    add_ours_item(ctx, mods / "zorvane-nerk.json", why_marker, list);  // directly in mods
    add_ours_item(ctx, ctx.plutonium_root / "zorvane-nerk.json", why_marker, list);
    // Six calls add five items, because X's second mark shares its unit.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].path, mods / "X" / "sub" / "zorvane-nerk.json");
    EXPECT_EQ(list[0].unit, mods / "X");
    EXPECT_EQ(list[1].unit, mods / "Y");
    EXPECT_EQ(list[1].why, "lan_only");
    EXPECT_EQ(list[2].unit, mods / "Y" / "zorvane.dll");
    EXPECT_EQ(list[3].unit, mods / "zorvane-nerk.json");
    EXPECT_EQ(list[4].unit, ctx.plutonium_root / "zorvane-nerk.json");
}
