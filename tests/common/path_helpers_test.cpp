/*
 * Checks the path helpers: splitting a path into parts, comparing paths, taking a path relative to
 * a base, and resolving symlinks in a path whose tail may not exist yet. Each canonical test
 * builds a real folder and a symlink to it in a temporary directory. Expected results come from
 * std::filesystem::canonical of that real folder.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "common/path_helpers.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::test::make_folders;
using zorvane::test::TempDir;

TEST(PathHelpers, PartsAndComparisons) {
    // Repeated slashes, "." parts after the first and a trailing slash are dropped, but ".." is
    // kept rather than folded into its parent.
    EXPECT_EQ(path_parts("/a//b/./c/"), (std::vector<std::string>{"/", "a", "b", "c"}));
    EXPECT_EQ(path_parts("./a/.."), (std::vector<std::string>{".", "a", ".."}));
    EXPECT_TRUE(paths_equal("/a/b/", "/a//./b"));
    EXPECT_FALSE(paths_equal("/a/b", "a/b"));
    // Comparison is by parts and case-sensitive, and an absolute path never equals a relative one.
    EXPECT_FALSE(paths_equal("/a/B", "/a/b"));

    EXPECT_EQ(path_below("/m/mod/Zone/a.ff", "/m/mod/"), platform::Path("Zone/a.ff"));
    EXPECT_EQ(path_below("/m/mod", "/m/mod"), platform::Path());
    // The base must match whole parts: "/m/modx" is not below "/m/mod".
    EXPECT_EQ(path_below("/m/modx/a", "/m/mod"), std::nullopt);
    EXPECT_EQ(path_below("/m", "/m/mod"), std::nullopt);
}

TEST(PathHelpers, CanonicalFormOfAPathThatMayNotExist) {
    TempDir dir;
    make_folders(dir / "real/inside");
    std::filesystem::create_symlink(dir / "real", dir / "via");
    const auto real = std::filesystem::canonical(dir / "real");
    EXPECT_EQ(canonicalize_existing_prefix(dir / "via/inside"), real / "inside");
    EXPECT_EQ(canonicalize_existing_prefix(dir / "via/missing/deeper"), real / "missing/deeper");
    EXPECT_EQ(canonicalize_existing_prefix(dir / "via/missing/"), real / "missing");
    // When no part of the path exists, it comes back as given, still relative.
    EXPECT_EQ(canonicalize_existing_prefix("no-such-folder-here/x"), platform::Path("no-such-folder-here/x"));

    EXPECT_TRUE(same_path_ignoring_case(dir / "via/inside", dir / "real/inside"));
    // Parts that don't exist on disk are also compared ignoring case.
    EXPECT_TRUE(same_path_ignoring_case(dir / "Missing/A", dir / "missing/a"));
    EXPECT_TRUE(same_path_ignoring_case(dir / "ÉTÉ/Ω", dir / "été/ω"));  // full case mapping, not ASCII only
    EXPECT_FALSE(same_path_ignoring_case(dir / "real", dir / "real/inside"));
}
