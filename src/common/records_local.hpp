#pragma once
// The records the program keeps on disk for itself, and the compiled-in offline-only rules.
// Readers answer the record or the reader's error text; writers answer the whole text (or the
// error that nothing can be written), before any file is opened.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "common/record.hpp"

namespace zorvane {

// self-update.json (pretty, every key always written).
struct State {
    std::string state;
    std::string from;
    std::string to;
    std::string edition;
    std::filesystem::path target;
    std::filesystem::path new_;  // key "new"
    std::filesystem::path old;
    std::string sha256;
    std::string old_sha256;
    std::string token;
    std::uint32_t by_pid = 0;
    std::uint32_t new_pid = 0;
    std::string message;

    static constexpr std::string_view record_name = "State";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("state", &State::state),
            rec::required("from", &State::from),
            rec::required("to", &State::to),
            rec::defaulted("edition", &State::edition),
            rec::required("target", &State::target),
            rec::required("new", &State::new_),
            rec::required("old", &State::old),
            rec::required("sha256", &State::sha256),
            rec::defaulted("old_sha256", &State::old_sha256),
            rec::required("token", &State::token),
            rec::required("by_pid", &State::by_pid),
            rec::defaulted("new_pid", &State::new_pid),
            rec::defaulted("message", &State::message),
        };
    }
};

// The compiled-in offline-only rules (gate/nerk-files.json); other keys of the text are not read.
struct NerkRules {
    std::vector<std::string> marker_files;
    std::vector<std::string> name_patterns;
    std::vector<std::string> sha256;

    static constexpr std::string_view record_name = "NerkRules";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("marker_files", &NerkRules::marker_files),
            rec::required("name_patterns", &NerkRules::name_patterns),
            rec::defaulted("sha256", &NerkRules::sha256),
        };
    }
};

// busy.json (compact; "stop" only when there is a label).
struct Job {
    std::string what;
    std::optional<std::string> stop;
    std::uint32_t pid = 0;

    static constexpr std::string_view record_name = "Job";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("what", &Job::what),
            rec::optional_defaulted("stop", &Job::stop, rec::Omit::when_absent),
            rec::defaulted("pid", &Job::pid),
        };
    }
};

// One installed file: path relative to the mod folder, size, last-write time in ns since 1970.
using SeenFile = std::tuple<std::string, std::uint64_t, std::uint64_t>;
// One file being placed: path relative to the mod folder, size, expected SHA-256.
using PlacingFile = std::tuple<std::string, std::uint64_t, std::string>;

// installed/<mod id>.json (compact; "unfinished" only when true, "placing" only when not empty).
struct Seen {
    std::string version;
    std::vector<SeenFile> files;
    std::string slot;
    bool unfinished = false;
    bool owns = false;
    std::vector<PlacingFile> placing;

    static constexpr std::string_view record_name = "Seen";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("version", &Seen::version),
            rec::required("files", &Seen::files),
            rec::defaulted("slot", &Seen::slot),
            rec::defaulted("unfinished", &Seen::unfinished, rec::Omit::when_false),
            rec::defaulted("owns", &Seen::owns),
            rec::defaulted("placing", &Seen::placing, rec::Omit::when_empty),
        };
    }
};

// One item of a batch's moved.json (the list is written pretty).
struct Moved {
    std::filesystem::path from;
    std::filesystem::path to;

    static constexpr std::string_view record_name = "Moved";
    static constexpr auto fields() {
        return std::tuple{rec::required("from", &Moved::from), rec::required("to", &Moved::to)};
    }
};

// launch-args.json (pretty; "prev" null when there was no former value; "config" only when present).
struct LaunchNote {
    std::string ours;
    Json prev;
    std::optional<std::filesystem::path> config;

    static constexpr std::string_view record_name = "LaunchNote";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("ours", &LaunchNote::ours),
            rec::required("prev", &LaunchNote::prev),
            rec::optional_defaulted("config", &LaunchNote::config, rec::Omit::when_absent),
        };
    }
};

// One item of a "Your files" batch's kept.json ("moving" only when true).
struct Kept {
    std::string from;
    std::string to;
    std::uint64_t bytes = 0;
    std::string why;
    bool moving = false;

    static constexpr std::string_view record_name = "Kept";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("from", &Kept::from),
            rec::required("to", &Kept::to),
            rec::required("bytes", &Kept::bytes),
            rec::required("why", &Kept::why),
            rec::defaulted("moving", &Kept::moving, rec::Omit::when_false),
        };
    }
};

// A "Your files" batch's kept.json: the folder its files came from and the list of them. Only the
// list is ever read back.
struct KeptFile {
    std::filesystem::path from;
    std::vector<Kept> kept;

    static constexpr std::string_view record_name = "KeptFile";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("from", &KeptFile::from),
            rec::required("kept", &KeptFile::kept),
        };
    }
};

std::expected<State, std::string> state_from_json(std::string_view text);
std::expected<std::string, std::string> state_to_json(const State& state);

std::expected<NerkRules, std::string> nerk_rules_from_json(std::string_view text);
// The built-in rules, parsed anew on every call.
std::expected<NerkRules, std::string> builtin_nerk_rules();
inline constexpr std::string_view nerk_rules_must_parse = "gate/nerk-files.json is compiled in and must parse";

std::expected<Job, std::string> job_from_json(std::string_view bytes);
std::expected<std::string, std::string> job_to_json(const Job& job);

std::expected<Seen, std::string> seen_from_json(std::string_view bytes);
std::expected<std::string, std::string> seen_to_json(const Seen& seen);

std::expected<std::vector<Moved>, std::string> moved_list_from_json(std::string_view bytes);
std::expected<std::string, std::string> moved_list_to_json(const std::vector<Moved>& list);

std::expected<LaunchNote, std::string> launch_note_from_json(std::string_view bytes);
std::expected<std::string, std::string> launch_note_to_json(const LaunchNote& note);

// The "kept" member of a kept.json read with parse_json_bytes.
std::expected<std::vector<Kept>, std::string> kept_list_from_value(const Json& kept);
// The whole kept.json: {"from": folder, "kept": [...]}, pretty.
std::expected<std::string, std::string> kept_file_to_json(const std::filesystem::path& from,
                                                          const std::vector<Kept>& kept);

}  // namespace zorvane

namespace zorvane::embedded {
extern const std::string_view nerk_files_json;
}
