/*
 * Checks known_file_key, which says whether a lower-cased path key is one of a release's files or,
 * when an index is passed, a key in any of the index's three maps. Each case is tried with and
 * without the index. Release files whose paths break the release's path rule count as absent.
 * release_has_file and index_has_key are then checked on their own edge cases.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modfiles/index_min.hpp"

using namespace zorvane;

TEST(IndexMin, KnownFileKeyAsksTheReleaseFirst) {
    Record release;
    release.slot = "vr_transit_morvil";
    // Only the first two entries pass the path rule. The third sits in a folder whose name merely
    // starts with the slot. The others hold '..', an empty part or a colon, or lie under another
    // folder.
    release.files = {
        {"mods/vr_transit_morvil/Zone/All/Mod.FF", 1, "h", std::nullopt},
        {"mods/vr_transit_morvil/scripts/a.gsc", 1, "h", std::nullopt},
        {"mods/vr_transit_morvilx/outside.gsc", 1, "h", std::nullopt},
        {"mods/vr_transit_morvil/a/../b.gsc", 1, "h", std::nullopt},
        {"mods/vr_transit_morvil/a//c.gsc", 1, "h", std::nullopt},
        {"mods/vr_transit_morvil/bad:name.gsc", 1, "h", std::nullopt},
        {"mods/other/d.gsc", 1, "h", std::nullopt},
    };
    InstalledIndex index;
    index.owned["owned.gsc"] = {1, 2};
    index.expected["placing/e.gsc"] = {{1, "h"}};
    index.unowned["players.cfg"] = {3, 4};

    struct Case {
        std::string key;
        bool with_index;
        bool known;
    };
    const std::vector<Case> cases = {
        {"zone/all/mod.ff", false, true},   // keys are lower-cased paths
        {"zone/all/mod.ff", true, true},
        {"Zone/All/Mod.FF", false, false},  // the key itself is never folded
        {"scripts/a.gsc", false, true},
        {"scripts", false, false},
        {"owned.gsc", false, false},  // no index: the release alone answers
        {"owned.gsc", true, true},
        {"placing/e.gsc", true, true},
        {"players.cfg", true, true},
        {"elsewhere.gsc", true, false},
        // Files whose paths the release's own rule refuses are skipped.
        {"outside.gsc", false, false},
        {"../outside.gsc", false, false},
        {"b.gsc", false, false},
        {"a/../b.gsc", false, false},
        {"a/c.gsc", false, false},
        {"a//c.gsc", false, false},
        {"bad:name.gsc", false, false},
        {"d.gsc", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(known_file_key(release, c.with_index ? &index : nullptr, c.key), c.known)
            << c.key << (c.with_index ? " with index" : "");

    // A slot with a space fails the slot rule, so even its own matching file is not found. An
    // empty index holds no keys at all.
    Record bad_slot = release;
    bad_slot.slot = "bad slot";
    bad_slot.files = {{"mods/bad slot/x.gsc", 1, "h", std::nullopt}};
    EXPECT_FALSE(release_has_file(bad_slot, "x.gsc"));
    EXPECT_FALSE(index_has_key(InstalledIndex{}, "owned.gsc"));
}
