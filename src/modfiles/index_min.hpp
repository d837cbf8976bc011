#pragma once
// The installed index as far as the shared operations need it: the three lookup tables built from
// an installed record, and the two key tests on an index and on a release record.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/records_release.hpp"

namespace zorvane {

// All keys are path keys: relative to the mod folder, ASCII letters lower-cased, '/' separators.
struct InstalledIndex {
    // key -> (size, modified ns), from a record the app owns
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> owned;
    // key -> (size, sha256) in the order added: placing entries, then added release files
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>, std::less<>> expected;
    // key -> (size, modified ns), from a record the app doesn't own
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> unowned;
};

// True when the key is in any of the three tables.
bool index_has_key(const InstalledIndex& index, std::string_view key);

// True when one of the release's files, at its place in the mod folder, has this key. A file whose
// path doesn't lie inside the release's own mod folder, or holds a bad name, is skipped.
bool release_has_file(const Record& record, std::string_view key);

// The test by which the files engine knows its own pending copies: a file of the release, else
// (when an index is given) a key the index knows.
bool known_file_key(const Record& record, const InstalledIndex* index, std::string_view key);

}  // namespace zorvane
