#pragma once
// A mod folder built entry by entry, and the release record that describes chosen files of it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/records_release.hpp"

namespace zorvane::test {

inline constexpr std::string_view test_slot = "vr_transit_morvil";

class ModFolderBuilder {
public:
    explicit ModFolderBuilder(std::filesystem::path root);
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

    // A file with this content (folders above it made).
    ModFolderBuilder& file(std::string_view relative, std::string_view content);
    ModFolderBuilder& folder(std::string_view relative);
    // A symbolic link to `target` (a file, a folder, or nothing at all).
    ModFolderBuilder& link(std::string_view relative, const std::filesystem::path& target);
    // The entry's last-write time in nanoseconds since 1970; negative for a time before (links not followed).
    ModFolderBuilder& modified(std::string_view relative, std::int64_t ns);

private:
    std::filesystem::path root_;
};

// One file of a release: its path below "mods/{slot}/" and its content.
struct ReleaseFile {
    std::string path;
    std::string content;
};

// A release record that passes the record check for the slot and version, listing the files with
// their sizes and SHA-256 in order.
Record release_record(const std::vector<ReleaseFile>& files, std::string_view version = "1.0.0",
                      std::string_view slot = test_slot);

}  // namespace zorvane::test
