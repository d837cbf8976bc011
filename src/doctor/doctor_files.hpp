#pragma once
// What the doctor's checks share about the mod's folder, and how they name paths in sentences.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/records_release.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// The player's files in the mod folder that installing the release would move into Your files
// ('/' separators, sorted, each once). Every content is proven by SHA-256; the installed version's
// own release files count as the app's when its record can be fetched.
std::vector<std::string> check_mod_files(const AppContext& ctx, const Path& mod_folder, const Record& release,
                                         const std::optional<std::string>& installed);

// The folder's mod.ff is a readable file of at least 8 bytes that starts with "TAff".
bool is_fast_file(const Path& folder);

// The "files" finding of a developer copy: a note when it holds a real main game file (the sentence
// leads its detail), else a problem.
Finding developer_copy_finding(const Path& mod_folder, const std::string& sentence);

// " {names} is/are yours, not the mod's own: Fix moves it/them into Your files (...), never
// deleting it/them."; empty for no paths.
std::string own_files_sentence(const AppContext& ctx, const std::vector<std::string>& paths);

// The path after the base when it lies below it, else the whole path.
std::string relative_path_text(const Path& path, const Path& base);
// As relative_path_text, with '/' between the names.
std::vector<std::string> relative_slash_paths(const std::vector<Path>& paths, const Path& base);
// The places of the release's files at those indexes ('/' separators); the empty text for a path
// the path rule refuses.
std::vector<std::string> release_paths_of(const std::vector<std::size_t>& indexes, const Record& release);
// The first six scripts, relative to storage/t6.
std::vector<std::string> global_script_names(const std::vector<Path>& scripts, const AppContext& ctx);

}  // namespace zorvane
