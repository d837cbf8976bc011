/*
 * Builds mod folders on disk for tests through a chaining builder that writes files, folders and
 * links and can set a modification time to the nanosecond. It also makes a release Record whose
 * file list, sizes and SHA-256 digests match the given contents.
 */
#include "mod_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

#include "common/hosts.hpp"
#include "platform/sha256.hpp"
#include "temp_dir.hpp"

namespace zorvane::test {

ModFolderBuilder::ModFolderBuilder(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_);
}

ModFolderBuilder& ModFolderBuilder::file(std::string_view relative, std::string_view content) {
    write_text(root_ / relative, content);
    return *this;
}

ModFolderBuilder& ModFolderBuilder::folder(std::string_view relative) {
    std::filesystem::create_directories(root_ / relative);
    return *this;
}

ModFolderBuilder& ModFolderBuilder::link(std::string_view relative, const std::filesystem::path& target) {
    const auto at = root_ / relative;
    std::filesystem::create_directories(at.parent_path());
    // create_symlink stores the target as given, so a relative target resolves from the link's own
    // folder.
    std::filesystem::create_symlink(target, at);
    return *this;
}

ModFolderBuilder& ModFolderBuilder::modified(std::string_view relative, std::int64_t ns) {
    // Floor division, so a time before 1970 keeps a nanosecond part in 0..999999999.
    std::int64_t seconds = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    // For ns = -1 this gives seconds -1 and rest 999999999, one nanosecond before the epoch.
    if (rest < 0) {
        rest += 1'000'000'000;
        seconds -= 1;
    }
    struct timespec times[2];
    // UTIME_OMIT leaves the access time alone, so only the modification time changes.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(rest);
    const auto at = root_ / relative;
    // AT_SYMLINK_NOFOLLOW sets a link's own time rather than its target's.
    if (::utimensat(AT_FDCWD, at.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set the time of " + at.string());
    }
    return *this;
}

Record release_record(const std::vector<ReleaseFile>& files, std::string_view version, std::string_view slot) {
    Record record;
    record.schema = "zorvane-release/1";
    record.id = "ruel";
    record.name = "Embra of the Wakent";
    record.version = version;
    record.slot = slot;
    record.fs_game = "mods/" + std::string(slot);
    for (const auto& file : files) {
        record.files.push_back(FileEntry{"mods/" + std::string(slot) + "/" + file.path, file.content.size(),
                                         platform::sha256_hex(file.content), std::nullopt});
        // total_size is the sum of the content lengths, so it matches the per-file sizes above.
        record.total_size += file.content.size();
    }
    record.zip = ZipInfo{"https://" + std::string(hosts::file_host) + "/t6/ruel-" + std::string(version) + "/ruel.zip",
                         100, std::string(64, 'a')};
    return record;
}

}  // namespace zorvane::test
