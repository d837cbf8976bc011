/*
 * Makes throwaway probe files beside the program to test what its folder allows, and clears ones
 * left behind. make_probe draws random hex names and hands each to the caller's maker, removing
 * what it made; is_probe_name knows this form and two earlier ones, and remove_probe_leftovers
 * deletes plain files that match.
 */
#include "selfupdate/probes.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/sha256.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

constexpr std::string_view probe_prefix = ".zorvane-probe-";
constexpr std::size_t probe_random_bytes = 8;
// Names drawn before giving up: each is taken only by a clash with something already there.
constexpr int probe_name_tries = 16;

bool all_of(std::string_view text, std::string_view allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

platform::IoResult<void> make_probe(const Path& folder,
                                    const std::function<platform::IoResult<void>(const Path&)>& make) {
    // A name already taken draws another; success or any other error ends the loop, and 16 clashes
    // in a row give an EEXIST error.
    for (int attempt = 0; attempt < probe_name_tries; ++attempt) {
        std::array<std::uint8_t, probe_random_bytes> random{};
        if (auto drawn = platform::random_bytes(random); !drawn) return std::unexpected(drawn.error());
        const Path probe = folder / (std::string(probe_prefix) + platform::to_hex(random.data(), random.size()));
        auto made = make(probe);
        if (!made && made.error().kind == platform::IoKind::already_exists) continue;
        // A failed removal is ignored: the maker's result is what the caller gets.
        if (made) (void)platform::remove_file(probe);
        return made;
    }
    return std::unexpected(platform::IoError::from_errno(EEXIST));
}

bool is_probe_name(std::string_view name) {
    if (name.starts_with(probe_prefix)) {
        const std::string_view random = name.substr(probe_prefix.size());
        // Exactly 16 lowercase hex characters, the form to_hex gives 8 random bytes here.
        return random.size() == 2 * probe_random_bytes && all_of(random, "0123456789abcdef");
    }
    for (std::string_view earlier : {".zorvane-write-test-", ".zorvane-keep-test-"}) {
        if (name.starts_with(earlier)) return all_of(name.substr(earlier.size()), "0123456789");
    }
    return false;
}

void remove_probe_leftovers(const Path& folder) {
    auto entries = platform::list_folder(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        // Only plain files go, so a folder or other entry with a probe's name is left in place.
        if (is_probe_name(entry.name) && platform::is_plain_file(entry.path)) (void)platform::remove_file(entry.path);
    }
}

}  // namespace zorvane
