// The source folders depend one way: a file includes only its own folder and the folders below it.
// Every file of the tree is read, whatever its name ends in, and every include is followed to the
// file it lands on, as the compiler finds it: in the including file's folder or in a folder the build
// searches (read from the build's compile_commands.json). That file's folder is judged.
// ZORVANE_LAYERS_SRC names another tree to judge (a copy of src/ with an include added), and
// ZORVANE_LAYERS_COMMANDS the compile_commands.json of that copy's own build.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Bottom first. Keep in step with the layout in the README.
constexpr std::array<std::string_view, 10> layers = {"platform", "common", "net",        "modfiles", "catalog",
                                                     "game",     "ops",    "selfupdate", "doctor",   "shell"};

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
// if it were live, which can only fail the test, never let an include through. A UTF-8 byte-order
// mark that starts the file is passed over, and lines ending in a backslash are joined first, as the
// compiler does.
std::vector<std::pair<int, Include>> includes_of(const fs::path& file) {
    std::ifstream bytes(file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(bytes), std::istreambuf_iterator<char>()};
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::istringstream in(text);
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
std::optional<fs::path> landing(const fs::path& root, const std::vector<std::string>& search_folders,
                                const fs::path& file, const Include& include) {
    const fs::path name(include.name);
    std::optional<fs::path> found;
    if (include.quoted && fs::is_regular_file(file.parent_path() / name)) found = file.parent_path() / name;
    for (const std::string& folder : search_folders) {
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

// Every file is read: one named otherwise (an ".inc" or ".ipp") is included all the same.
Judgement judge_tree(const fs::path& root, const std::vector<std::string>& search_folders) {
    Judgement result;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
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
            const auto lands = landing(root, search_folders, item.path(), include);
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

// The words of a command line as a shell splits them: blanks part them, quotes and backslashes keep
// what they hold together.
std::vector<std::string> shell_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else word += c;
        } else if (c == '\\' && i + 1 < line.size() &&
                   (quote == 0 || std::string_view("\"\\$`").contains(line[i + 1]))) {
            word += line[++i];
            in_word = true;
        } else if (quote == '"') {
            if (c == '"') quote = 0;
            else word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

// The folders of the tree that the build's compile commands search for an include, relative to the
// tree ("" for the tree itself), in the order they first come; every command counts, so a folder any
// target adds (target_include_directories) is searched for every file. Empty when the file can't be
// read.
std::vector<std::string> build_include_folders(const fs::path& commands, const fs::path& root) {
    std::ifstream in(commands);
    const auto entries = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> folders;
    if (!entries.is_array()) return folders;
    const fs::path tree = fs::weakly_canonical(root);
    for (const auto& entry : entries) {
        std::vector<std::string> words;
        if (entry.contains("arguments") && entry["arguments"].is_array()) {
            for (const auto& word : entry["arguments"]) words.push_back(word.get<std::string>());
        } else {
            words = shell_words(entry.value("command", ""));
        }
        const fs::path directory = entry.value("directory", "");
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::string folder;
            for (std::string_view flag : {"-I", "-iquote", "-isystem", "-idirafter"}) {
                if (words[i] == flag && i + 1 < words.size()) {
                    folder = words[++i];
                    break;
                }
                if (words[i].starts_with(flag) && words[i].size() > flag.size()) {
                    folder = words[i].substr(flag.size());
                    break;
                }
            }
            if (folder.empty()) continue;
            const fs::path relative = fs::weakly_canonical(directory / folder).lexically_relative(tree);
            if (relative.empty() || *relative.begin() == "..") continue;
            const std::string text = relative == "." ? "" : relative.generic_string();
            if (std::find(folders.begin(), folders.end(), text) == folders.end()) folders.push_back(text);
        }
    }
    return folders;
}

const fs::path real_src = fs::path(ZORVANE_SOURCE_DIR) / "src";
const fs::path real_commands = ZORVANE_COMPILE_COMMANDS;

}  // namespace

TEST(Layers, EveryIncludePointsDown) {
    const char* other = std::getenv("ZORVANE_LAYERS_SRC");
    const char* other_commands = std::getenv("ZORVANE_LAYERS_COMMANDS");
    const fs::path root = other && *other ? fs::path(other) : real_src;
    // Relative to the tree, this build's folders stand for another tree's too, unless it has its own.
    const bool own = other_commands && *other_commands;
    const fs::path commands = own ? fs::path(other_commands) : real_commands;
    const auto folders = build_include_folders(commands, own ? root : real_src);
    ASSERT_FALSE(folders.empty()) << "no include folder of the tree read from " << commands;
    const auto judgement = judge_tree(root, folders);
    EXPECT_TRUE(judgement.faults.empty()) << joined(judgement.faults);
    EXPECT_GT(judgement.judged, 0u);
}

// The build's own folders are found, and so is one a target adds, given in either form a compile
// command can take, relative to the command's folder.
TEST(Layers, TheBuildsIncludeFoldersAreRead) {
    const auto folders = build_include_folders(real_commands, real_src);
    for (const char* folder : {"", "shell/window"})
        EXPECT_NE(std::find(folders.begin(), folders.end(), folder), folders.end()) << folder;

    const zorvane::test::TempDir scratch;
    const fs::path root = scratch / "src";
    for (const char* sub : {"common", "game", "ops", "shell/window"}) fs::create_directories(root / sub);
    const std::string src = root.string();
    const nlohmann::json commands = nlohmann::json::array({
        {{"directory", (scratch / "build").string()},
         {"command",
          "/usr/bin/c++ -I" + src + " -isystem /usr/include/gtk-3.0 -DNAME=\\\"a\\\" -c " + src + "/common/text.cpp"},
         {"file", src + "/common/text.cpp"}},
        {{"directory", src},
         {"arguments", {"c++", "-I", "shell/window", "-Igame", "-iquote", "../src/ops", "-I" + src, "-c", "x.cpp"}},
         {"file", src + "/x.cpp"}},
    });
    zorvane::test::write_text(scratch / "compile_commands.json", commands.dump());
    EXPECT_EQ(build_include_folders(scratch / "compile_commands.json", root),
              (std::vector<std::string>{"", "shell/window", "game", "ops"}));
    EXPECT_TRUE(build_include_folders(scratch / "none.json", root).empty());
}

// A copy of src/common/ with one line added to a file (or starting it, or in a new file); the layers
// above it hold the few headers the lines name. The build's include folders are searched, with one
// more where a case adds one.
TEST(Layers, EachIncludeFormIsFollowed) {
    struct Case {
        std::string file;  // where the line is added
        std::string line;
        bool fault;
        bool first = false;          // the line starts the file
        std::string also_file = {};  // a second file a line is added to
        std::string also_line = {};
        std::string also_folder = {};  // a folder the build adds to its search, relative to src/
    };
    const std::string bom = "\xEF\xBB\xBF";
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
        // A byte-order mark before the first line's directive.
        {"common/text.cpp", bom + "#include \"game/plutonium_state.hpp\"", true, true},
        {"common/text.cpp", bom + "#include \"text.hpp\"", false, true},
        // A file named otherwise, included by one of the folder's own.
        {"common/extra.inc", "#include \"game/plutonium_state.hpp\"", true, false, "common/text.cpp",
         "#include \"extra.inc\""},
        {"common/extra.inc", "#include <platform/fs.hpp>", false, false, "common/text.cpp", "#include \"extra.inc\""},
        // Found through a folder the build adds.
        {"common/text.cpp", "#include \"plutonium_state.hpp\"", true, false, "", "", "game"},
        {"common/text.cpp", "#include \"plutonium_state.hpp\"", false},
    };
    const auto build_folders = build_include_folders(real_commands, real_src);
    ASSERT_FALSE(build_folders.empty()) << "no include folder of src/ read from " << real_commands;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.line + (c.also_folder.empty() ? "" : " (searching " + c.also_folder + ")"));
        const zorvane::test::TempDir scratch;
        const fs::path root = scratch / "src";
        fs::create_directories(root);
        fs::copy(real_src / "common", root / "common", fs::copy_options::recursive);
        for (const char* header : {"game/plutonium_state.hpp", "ops/busy_guard.hpp", "shell/window/page/config.hpp"})
            zorvane::test::write_text(root / header, "#pragma once\n");
        if (c.first) {
            const std::string rest = zorvane::test::read_text(root / c.file);
            zorvane::test::write_text(root / c.file, c.line + "\n" + rest);
        } else {
            std::ofstream(root / c.file, std::ios::app) << "\n" << c.line << "\n";
        }
        if (!c.also_file.empty()) std::ofstream(root / c.also_file, std::ios::app) << "\n" << c.also_line << "\n";
        auto folders = build_folders;
        if (!c.also_folder.empty()) folders.push_back(c.also_folder);

        const auto judgement = judge_tree(root, folders);
        EXPECT_EQ(!judgement.faults.empty(), c.fault) << joined(judgement.faults);
        for (const auto& fault : judgement.faults) EXPECT_TRUE(fault.starts_with(c.file + ":")) << fault;
    }
}
