// The source folders depend one way: a file includes only its own folder and the folders below it.
// Every include is followed to the file it lands on, as the compiler finds it, and that file's folder
// is judged. ZORVANE_LAYERS_SRC names another tree to judge (a copy of src/ with an include added).
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Bottom first. Keep in step with the layout in the README.
constexpr std::array<std::string_view, 10> layers = {"platform", "common", "net",        "modfiles", "catalog",
                                                     "game",     "ops",    "selfupdate", "doctor",   "shell"};

// The folders of the tree the build searches for an include (CMakeLists: src/ and the window's own).
constexpr std::array<std::string_view, 2> search_folders = {"", "shell/window"};

int rank_of(std::string_view folder) {
    auto it = std::find(layers.begin(), layers.end(), folder);
    return it == layers.end() ? -1 : static_cast<int>(it - layers.begin());
}

struct Include {
    std::string name;  // as written between the quotes or the angle brackets
    bool quoted = false;
    bool followed = true;  // false: named by a macro, which this test can't follow
};

// Past blanks and block comments from `at`; npos when the rest of the line is a comment.
std::size_t skip_blank(std::string_view line, std::size_t at) {
    while (at < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[at]))) {
            ++at;
        } else if (line.substr(at).starts_with("/*")) {
            const auto end = line.find("*/", at + 2);
            if (end == std::string_view::npos) return std::string_view::npos;
            at = end + 2;
        } else {
            break;
        }
    }
    return at;
}

// The include a directive starting at `at` makes, if it is one: "#" or "%:", then "include" (or
// "include_next", "import"), with any blanks and block comments between the parts.
std::optional<Include> directive_at(std::string_view line, std::size_t at) {
    at = skip_blank(line, at);
    if (at == std::string_view::npos) return std::nullopt;
    if (line.substr(at).starts_with('#')) {
        at += 1;
    } else if (line.substr(at).starts_with("%:")) {
        at += 2;
    } else {
        return std::nullopt;
    }
    at = skip_blank(line, at);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t word_end = at;
    while (word_end < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[word_end])) || line[word_end] == '_'))
        ++word_end;
    const std::string_view word = line.substr(at, word_end - at);
    if (word != "include" && word != "include_next" && word != "import") return std::nullopt;
    at = skip_blank(line, word_end);
    if (at == std::string_view::npos) return Include{"", false, false};
    const char open = line[at];
    if (open != '"' && open != '<') return Include{std::string(line.substr(at)), false, false};
    const auto close = line.find(open == '"' ? '"' : '>', at + 1);
    if (close == std::string_view::npos) return Include{std::string(line.substr(at)), false, false};
    return Include{std::string(line.substr(at + 1, close - at - 1)), open == '"', true};
}

// Each include of a file, with its line number. A directive starts a line, or follows a block
// comment that began on an earlier line, so each line is read from its start and from after every
// "*/" in it. Block comments spanning lines aren't tracked: an include line inside one is judged as
// if it were live, which can only fail the test, never let an include through. Lines ending in a
// backslash are joined first, as the compiler does.
std::vector<std::pair<int, Include>> includes_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::pair<int, Include>> found;
    std::string physical;
    std::string line;
    int first = 0;
    for (int number = 1; std::getline(in, physical); ++number) {
        if (!physical.empty() && physical.back() == '\r') physical.pop_back();
        if (line.empty()) first = number;
        if (!physical.empty() && physical.back() == '\\') {
            line += physical.substr(0, physical.size() - 1);
            continue;
        }
        line += physical;
        std::set<std::string> seen;  // the same directive found from two starts counts once
        for (std::size_t start = 0; start != std::string::npos;) {
            if (auto include = directive_at(line, start); include && seen.insert(include->name).second)
                found.emplace_back(first, *include);
            const auto close = line.find("*/", start);
            start = close == std::string::npos ? close : close + 2;
        }
        line.clear();
    }
    return found;
}

// The file of the tree an include lands on: the including file's own folder first (quotes only),
// then the search folders. An include not there (yet) whose first folder is a layer's is taken as
// that layer's file. None for a header from outside the tree (the system's, a library's).
std::optional<fs::path> landing(const fs::path& root, const fs::path& file, const Include& include) {
    const fs::path name(include.name);
    std::optional<fs::path> found;
    if (include.quoted && fs::is_regular_file(file.parent_path() / name)) found = file.parent_path() / name;
    for (std::string_view folder : search_folders) {
        if (!found && fs::is_regular_file(root / folder / name)) found = root / folder / name;
    }
    if (!found && !name.empty() && rank_of(name.begin()->string()) >= 0) found = root / name;
    if (!found) return std::nullopt;
    const fs::path relative = fs::weakly_canonical(*found).lexically_relative(fs::weakly_canonical(root));
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative;
}

struct Judgement {
    std::vector<std::string> faults;
    std::size_t judged = 0;  // includes that landed in the tree
};

Judgement judge_tree(const fs::path& root) {
    Judgement result;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        const auto ext = item.path().extension();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
        const fs::path own_path = item.path().lexically_relative(root);
        const std::string own = own_path.begin()->string();
        const int own_rank = rank_of(own);
        if (own_rank < 0) {
            result.faults.push_back(own_path.string() + ": source folder missing from the layer list");
            continue;
        }
        for (const auto& [number, include] : includes_of(item.path())) {
            const std::string where = own_path.string() + ":" + std::to_string(number) + ": ";
            if (!include.followed) {
                result.faults.push_back(where + "an include this test can't follow: " + include.name);
                continue;
            }
            const auto lands = landing(root, item.path(), include);
            if (!lands) continue;
            ++result.judged;
            const std::string target = std::next(lands->begin()) == lands->end() ? "" : lands->begin()->string();
            const int target_rank = rank_of(target);
            if (target_rank < 0) {
                result.faults.push_back(where + include.name + " lands in no layer: " + lands->string());
            } else if (target_rank > own_rank) {
                result.faults.push_back(where + include.name + " points up, to " + lands->string());
            }
        }
    }
    return result;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

const fs::path real_src = fs::path(ZORVANE_SOURCE_DIR) / "src";

}  // namespace

TEST(Layers, EveryIncludePointsDown) {
    const char* other = std::getenv("ZORVANE_LAYERS_SRC");
    const fs::path root = other && *other ? fs::path(other) : real_src;
    const auto judgement = judge_tree(root);
    EXPECT_TRUE(judgement.faults.empty()) << joined(judgement.faults);
    EXPECT_GT(judgement.judged, 0u);
}

// A copy of src/common/ with one line added to a file; the layers above it hold the few headers the
// lines name.
TEST(Layers, EachIncludeFormIsFollowed) {
    struct Case {
        std::string file;  // where the line is added
        std::string line;
        bool fault;
    };
    const std::vector<Case> cases = {
        {"common/text.cpp", "#include \"../game/plutonium_state.hpp\"", true},
        {"common/text.cpp", " #include \"game/plutonium_state.hpp\"", true},
        {"common/text.cpp", "#include <ops/busy_guard.hpp>", true},
        {"common/text.cpp", "#  include \"game/plutonium_state.hpp\"", true},
        {"common/text.cpp", "\t#\tinclude\t<game/plutonium_state.hpp>", true},
        {"common/text.cpp", "#include \"common/../game/plutonium_state.hpp\"", true},
        {"common/text.cpp", "/* old */ #include \"game/plutonium_state.hpp\"", true},
        {"common/text.cpp", "%:include \"game/plutonium_state.hpp\"", true},
        {"common/text.cpp", "#include <page/config.hpp>", true},
        {"common/text.cpp", "#include ZORVANE_HEADER", true},
        {"common/text.cpp", "#include \\\n  \"game/plutonium_state.hpp\"", true},
        {"common/text.cpp", "#include \"text.hpp\"", false},
        {"common/text.cpp", "#include <platform/fs.hpp>", false},
        {"common/text.cpp", "#include <string>", false},
        {"common/text.cpp", "// #include \"../game/plutonium_state.hpp\"", false},
        {"shell/window/frontend.cpp", "#include \"page/config.hpp\"", false},
        {"shell/window/frontend.cpp", "#include <ops/busy_guard.hpp>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const zorvane::test::TempDir scratch;
        const fs::path root = scratch / "src";
        fs::create_directories(root);
        fs::copy(real_src / "common", root / "common", fs::copy_options::recursive);
        for (const char* header : {"game/plutonium_state.hpp", "ops/busy_guard.hpp", "shell/window/page/config.hpp"})
            zorvane::test::write_text(root / header, "#pragma once\n");
        std::ofstream(root / c.file, std::ios::app) << "\n" << c.line << "\n";

        const auto judgement = judge_tree(root);
        EXPECT_EQ(!judgement.faults.empty(), c.fault) << joined(judgement.faults);
        for (const auto& fault : judgement.faults) EXPECT_TRUE(fault.starts_with(c.file + ":")) << fault;
    }
}
