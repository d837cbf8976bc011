#pragma once
// File helpers the files engine shares with the file utilities: hashing a file in pieces and
// removing the empty folders under a folder.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "platform/fs.hpp"

namespace zorvane {

// Bytes read per piece.
inline constexpr std::size_t sha256_piece_size = 1'048'576;

// The file's SHA-256 as 64 lower-case hexadecimal digits; `progress` gets each piece's byte count.
std::expected<std::string, platform::IoError> file_sha256_progress(const platform::Path& path,
                                                                   const std::function<void(std::uint64_t)>& progress);

// Removes the empty folders below `folder` (bottom-up, never entering a link) and then `folder`
// itself when empty, unless it is `stop`. Every failure is ignored.
void prune_empty_folders(const platform::Path& folder, const platform::Path& stop);

}  // namespace zorvane
