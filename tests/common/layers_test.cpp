// The source folders depend one way: a file includes only its own folder and the folders below it.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Bottom first. Keep in step with the layout in the README.
constexpr std::array<std::string_view, 10> layers = {"platform", "common", "net",        "modfiles", "catalog",
                                                     "game",     "ops",    "selfupdate", "doctor",   "shell"};

int rank_of(std::string_view folder) {
    auto it = std::find(layers.begin(), layers.end(), folder);
    return it == layers.end() ? -1 : static_cast<int>(it - layers.begin());
}

// The first folder of an include such as "catalog/library.hpp"; empty for one without a folder.
std::string top_folder(std::string_view include) {
    auto slash = include.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(include.substr(0, slash));
}

}  // namespace

TEST(Layers, EveryIncludePointsDown) {
    const fs::path src = fs::path(ZORVANE_SOURCE_DIR) / "src";
    std::size_t checked = 0;
    for (const auto& item : fs::recursive_directory_iterator(src)) {
        if (!item.is_regular_file()) continue;
        const auto ext = item.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        const std::string own = fs::relative(item.path(), src).begin()->string();
        const int own_rank = rank_of(own);
        ASSERT_GE(own_rank, 0) << "source folder missing from the layer list: " << own;

        std::ifstream in(item.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            constexpr std::string_view prefix = "#include \"";
            if (!line.starts_with(prefix)) continue;
            const auto end = line.find('"', prefix.size());
            const std::string include = line.substr(prefix.size(), end - prefix.size());
            const std::string target = top_folder(include);
            // Own-folder includes ("page/serve.hpp" beside the file) stay inside the layer.
            if (target.empty() || fs::exists(item.path().parent_path() / include)) continue;
            const int target_rank = rank_of(target);
            ++checked;
            EXPECT_GE(target_rank, 0) << item.path().string() << ":" << number << " includes unknown folder " << target;
            EXPECT_LE(target_rank, own_rank) << item.path().string() << ":" << number << " points up: " << line;
        }
    }
    EXPECT_GT(checked, 0u);
}
