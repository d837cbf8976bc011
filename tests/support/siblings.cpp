#include "support/siblings.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fs.hpp"

namespace zorvane::test {

// Forks a child that opens a replacing write, writes, and calls _Exit, which runs no destructors
// and no atexit handlers, so the sibling stays behind. Returns empty when the fork or the folder
// listing fails or no sibling is found.
std::filesystem::path leave_replacing_sibling(const std::filesystem::path& path, std::string_view bytes) {
    const pid_t child = ::fork();
    if (child == 0) {
        auto file = platform::ReplacingFile::create(path);
        const bool written = file && file->write_all(bytes);
        std::_Exit(written ? 0 : 1);
    }
    if (child < 0) return {};
    int status = 0;
    // Retries until waitpid succeeds; the child's exit status is not checked.
    while (::waitpid(child, &status, 0) < 0) {}
    auto entries = platform::list_folder(path.parent_path());
    if (!entries) return {};
    for (const auto& entry : *entries) {
        if (platform::is_sibling_of(entry.name, path.filename().native())) return entry.path;
    }
    return {};
}

}  // namespace zorvane::test
