#include "common/file_helpers.hpp"

#include "common/path_helpers.hpp"

#include <memory>
#include <span>
#include <vector>

#include "platform/sha256.hpp"

namespace zorvane {

namespace {

// One piece buffer per thread, made once and never cleared: allocating and zeroing a fresh one
// for every file cost more than hashing a small file. Each piece is used up before the next read
// (and before the callback), so a callback that hashes another file does no harm.
std::span<char> piece_buffer() {
    thread_local const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(sha256_piece_size);
    return {buffer.get(), sha256_piece_size};
}

}  // namespace

std::expected<std::string, platform::IoError> file_sha256_progress(const platform::Path& path,
                                                                   const std::function<void(std::uint64_t)>& progress) {
    auto file = platform::File::open(path, platform::File::Mode::read);
    if (!file) return std::unexpected(file.error());
    platform::Sha256 hasher;
    const std::span<char> buffer = piece_buffer();
    for (;;) {
        // Fill the whole piece where the system hands out less per read.
        std::size_t filled = 0;
        while (filled < buffer.size()) {
            auto n = file->read(buffer.subspan(filled));
            if (!n) return std::unexpected(n.error());
            if (*n == 0) break;
            filled += *n;
        }
        if (filled == 0) break;
        hasher.update(std::string_view(buffer.data(), filled));
        if (progress) progress(filled);
        if (filled < buffer.size()) break;
    }
    return hasher.finish_hex();
}

void prune_empty_folders(const platform::Path& folder, const platform::Path& stop) {
    if (auto entries = platform::list_folder(folder)) {
        for (const auto& entry : *entries) {
            auto meta = platform::symlink_metadata(entry.path);
            if (meta && meta->is_folder()) prune_empty_folders(entry.path, stop);
        }
    }
    if (paths_equal(folder, stop)) return;
    (void)platform::remove_folder(folder);
}

}  // namespace zorvane
