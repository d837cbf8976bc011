/*
 * Checks that both settings-name lookups match a list entry only when it is exactly the name, with
 * case, spacing and length all counting, and that an empty list matches nothing.
 */
#include <gtest/gtest.h>

#include "common/game_settings_names.hpp"

using namespace zorvane;

TEST(SettingsLists, WholeCaseSensitiveNames) {
    EXPECT_TRUE(mentions_mod_settings({"normal", "Embra"}));
    EXPECT_FALSE(mentions_mod_settings({"embra", "Embra2", " Embra"}));
    EXPECT_TRUE(mentions_normal_settings({"normal"}));
    EXPECT_FALSE(mentions_normal_settings({"Normal", ""}));
    EXPECT_FALSE(mentions_normal_settings({}));
}
