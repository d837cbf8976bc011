/*
 * Replaces the running copy with a newer version under an exclusive lock file in the app's home
 * folder. apply_update takes the lock, then apply_locked checks the feed, downloads and re-checks
 * the new file, and writes a "starting" update record carrying a random one-time token.
 * start_and_watch then starts the new version with that token and polls the shared update-state
 * file, where the new process writes "refused", "swapping" or "swapped" against the same token,
 * while also watching whether the child has exited. Every failure after the start goes through
 * roll_back_failed_start, which puts the old file back when it can and marks the record "failed".
 */
#include "selfupdate/apply.hpp"

#include <cstdio>

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "platform/file_lock.hpp"
#include "platform/fs.hpp"
#include "platform/sha256.hpp"
#include "platform/system.hpp"
#include "selfupdate/newest.hpp"
#include "selfupdate/probes.hpp"
#include "selfupdate/put_back.hpp"
#include "selfupdate/update_state.hpp"

namespace zorvane {

namespace {

// With a 50 ms pause after each failed try, another holder is waited for about one second in all
// before the update is refused.
constexpr int lock_tries = 20;
constexpr std::chrono::milliseconds lock_pause{50};

void log_line(const AppContext& context, const std::string& text) { append_log(context, "self-update: " + text); }

// Does nothing when no progress callback was given, so callers never need to check it.
void report(const ProgressFn& progress, std::string stage, std::string text, std::uint64_t done, std::uint64_t total) {
    if (progress) progress(progress_event(std::move(stage), std::move(text), done, total));
}

std::string name_of(const Path& path) { return os_text_lossy(path.filename()); }

// Strips trailing full stops from a start check's message, for example "It failed." becomes "It
// failed", so roll_back_outcome can append ", so the app ..." to it.
std::string without_trailing_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Picks the sentence by what the target file holds now: the old version put back; the new
// version's hash, with the old file named when it still sits beside it; the old hash, meaning
// nothing changed; no entry at the target but the old file present; or neither version.
std::string roll_back_outcome(const std::string& reason, const State& record, bool put_back) {
    const std::string& from = record.from;
    const std::string& to = record.to;
    if (put_back)
        return reason + ", so the app put " + from + " back. Try again later, or get " + to +
               " from the releases page.";
    if (file_has_sha256(record.target, record.sha256)) {
        const std::string kept = platform::is_plain_file(record.old) && record.old.has_filename()
                                     ? ", with " + from + " kept beside it as " + name_of(record.old)
                                     : std::string();
        return reason + ", and the app couldn't put " + from + " back: its file is now " + to + kept +
               ". Open the app again; if it doesn't open, get " + to + " from the releases page.";
    }
    if (file_has_sha256(record.target, record.old_sha256)) {
        return reason + ", so the app kept " + from + " as it was. Try again later, or get " + to +
               " from the releases page.";
    }
    // A falsy symlink_metadata means no entry of any kind sits at the target path, so the old file
    // only needs renaming back.
    if (!platform::symlink_metadata(record.target) && platform::is_plain_file(record.old)) {
        return reason + ", and the app's file isn't in its place: " + from + " is kept as " + name_of(record.old) +
               ". Rename it to " + name_of(record.target) + ", or get " + to + " from the releases page.";
    }
    return reason + ", and the app's file is neither " + from + " nor " + to + " now. Get " + to +
           " from the releases page.";
}

// "closed" is added only when the new version exited normally after its swap, not when it simply
// stayed up.
Json success(const UpdateRun& run, const std::string& to, bool closed) {
    Json out = Json::object(
        {{"swapped", true}, {"from", run.build.version}, {"to", to}, {"app", os_text_lossy(run.copy.exe)}});
    if (closed) out["closed"] = true;
    return out;
}

std::string releases_fix(const AppContext& context, const std::string& version) {
    return "Get " + version + " from the releases page: " + context.edition().releases_page;
}

// Steps from the "starting" record on: start the new version and watch it.
Result<Json> start_and_watch(const AppContext& context, const UpdateRun& run, const ProgressFn& progress,
                             const State& record) {
    const std::string& to = record.to;
    report(progress, "apply", "Starting " + to + " once to check it opens", 0, 0);
    log_line(context, "starting " + os_text_lossy(record.new_) + " (" + record.sha256 + ")");

    // The token lets the new process find this update's record and lets every later read here
    // ignore records written for another update.
    const std::vector<std::string> args = {"--finish-update", record.token};
    // The caller's check runs before anything is spawned; when it fails there is no child to kill,
    // so rollback gets no process id.
    if (run.start_check) {
        if (auto checked = run.start_check(record.new_, run.copy.exe, to, record.sha256, args); !checked) {
            return std::unexpected(
                roll_back_failed_start(context, without_trailing_stops(checked.error().message), std::nullopt, record));
        }
    }
    // The child runs in the app's folder, or in the inherited working folder when the app path has
    // no parent.
    const std::optional<Path> folder =
        run.copy.exe.has_parent_path() ? std::optional<Path>(run.copy.exe.parent_path()) : std::nullopt;
    auto child = spawn_detached(record.new_, args, folder);
    if (!child) {
        return std::unexpected(roll_back_failed_start(
            context, "The new version couldn't be started (" + child.error().text + ")", std::nullopt, record));
    }
    // The process that rollback may kill; it is dropped once its status can no longer be asked.
    std::optional<platform::ProcessId> watched = *child;

    (void)change_update_state(context.app_home, [&](const std::optional<State>& now) -> std::optional<State> {
        auto own = own_starting_state(now, record.token);
        if (!own) return std::nullopt;
        own->new_pid = static_cast<std::uint32_t>(*child);
        return own;
    });

    auto& clock = platform::clock();
    const auto started = clock.steady_now();
    std::optional<std::chrono::steady_clock::time_point> swapped_at;
    // Each pass sleeps one poll interval (250 ms by default), then reads the record and the
    // child's state before checking the two deadlines.
    for (;;) {
        platform::sleep_for(run.timings.poll);
        auto now_record = own_update_state(read_update_state(context.app_home), record.token);
        // A refusal written by the new version rolls back and kills the child, since it may still
        // be running.
        if (now_record && now_record->state == "refused") {
            return std::unexpected(roll_back_failed_start(context, now_record->message, watched, record));
        }
        // The first "swapped" seen starts the stay-up timer; later passes leave swapped_at as it
        // is.
        if (now_record && now_record->state == "swapped" && !swapped_at) {
            log_line(context, to + " took the place of " + run.build.version + "; watching it for " +
                                  std::to_string(run.timings.stay_up.count() / 1000) + " s");
            report(progress, "apply", to + " is open; making sure it stays up", 0, 0);
            swapped_at = clock.steady_now();
        }
        if (watched) {
            // A falsy result means the child can't be asked about; an empty inner value means it
            // is still running.
            auto ended = platform::child_exit_status(*watched);
            // A child this process can no longer ask about is no longer one it may kill either.
            if (!ended) watched.reset();
            if (ended && *ended) {
                const std::string status = exit_status_text(**ended);
                // The record is read again because the swap may have been written after this
                // pass's earlier read but before the child exited.
                const bool swapped =
                    swapped_at || state_is_swapped(own_update_state(read_update_state(context.app_home), record.token));
                if (!swapped) {
                    return std::unexpected(roll_back_failed_start(
                        context, "The new version closed as it started (" + status + ")", std::nullopt, record));
                }
                // Exit code 0 after the swap is taken as the new version being closed on purpose,
                // so the update stands.
                if ((*ended)->exited && (*ended)->code == 0) {
                    log_line(context, to + " was closed normally after it took the place of " + run.build.version +
                                          "; the update stands");
                    return success(run, to, true);
                }
                return std::unexpected(roll_back_failed_start(
                    context, "The new version closed right after it started (" + status + ")", std::nullopt, record));
            }
        }
        const auto now = clock.steady_now();
        // With the defaults, success comes once 10 s have passed since "swapped" was first seen.
        if (swapped_at && now - *swapped_at >= run.timings.stay_up) {
            log_line(context, to + " stayed up");
            return success(run, to, false);
        }
        // The swap deadline (90 s by default) is counted from the start, not from the spawn's
        // return, and the child is killed on rollback.
        if (!swapped_at && now - started > run.timings.swap_limit) {
            // "swapping" is written once the new window is open and its checks passed; left that way so
            // long, the new version could write neither how its swap ended nor a refusal.
            const bool opened = now_record && now_record->state == "swapping";
            const std::string reason = opened ? "The new version opened but couldn't write the app's update note"
                                              : "The new version didn't open its window in time";
            return std::unexpected(roll_back_failed_start(context, reason, watched, record));
        }
    }
}

Result<Json> apply_locked(const AppContext& context, const UpdateRun& run, const ProgressFn& progress) {
    (void)repair_interrupted_update(context);

    const NewestDecision decision = check_newest_app(context, run.copy, run.feed_address, run.system, run.build);
    // The decision is saved before its problem is checked, so what the feed showed is kept even
    // when this run stops here.
    save_newest_seen(context, decision);
    if (decision.problem) return std::unexpected(*decision.problem);
    if (!decision.newer || !decision.newest) {
        return std::unexpected(
            app_refusal("newest", "You have the newest app (" + run.build.version + ").", "Nothing to do."));
    }
    const std::string to = decision.newest->version;
    // Only a decision of "here" that names a file lets this copy replace itself; any other case is
    // refused with decision.why and a pointer to the releases page.
    if (decision.how != "here" || !decision.file) {
        return std::unexpected(app_refusal("not_here", decision.why.value_or(""), releases_fix(context, to)));
    }
    const Path& exe = run.copy.exe;
    const Path folder = exe.has_parent_path() ? exe.parent_path() : Path(".");
    // Tested before downloading, so a read-only folder is refused without fetching anything.
    if (!folder_write_test(folder)) {
        return std::unexpected(app_refusal("readonly",
                                           "The app can't write to its own folder, so it can't replace itself there.",
                                           releases_fix(context, to)));
    }
    // The old hash goes into the record so rollback can tell whether the target still holds the
    // old version.
    auto old_sha256 = file_sha256(exe);
    if (!old_sha256)
        return std::unexpected(io_app_error("read", "Couldn't read the app's own file", old_sha256.error()));
    const UpdateFileNames names = update_file_names(exe, to);
    const AppFile& file = *decision.file;

    report(progress, "download", "Downloading the new version (" + human_size(file.size) + ")", 0, file.size);
    if (auto downloaded = download_new_version(context, file, decision.origin, names.new_, progress); !downloaded) {
        return std::unexpected(downloaded.error());
    }
    // The download was already hashed as it arrived; hashing the saved file again catches a change
    // made between saving it and starting it.
    if (!file_has_sha256(names.new_, file.sha256)) {
        (void)platform::remove_file(names.new_);
        return std::unexpected(
            app_refusal("fingerprint_mismatch",
                        "The downloaded app changed before it could start, so it was thrown away and "
                        "never run. Nothing was changed.",
                        "Try again."));
    }

    // From here on each failure removes the downloaded file, since no record yet points at it.
    auto token = make_update_token();
    if (!token) {
        (void)platform::remove_file(names.new_);
        return std::unexpected(io_app_error("read", "Couldn't make the update's one-time key", token.error()));
    }
    State record;
    record.state = "starting";
    record.from = run.build.version;
    record.to = to;
    record.edition = run.build.edition;
    record.target = exe;
    record.new_ = names.new_;
    record.old = names.old;
    record.sha256 = file.sha256;
    record.old_sha256 = *old_sha256;
    record.token = *token;
    record.by_pid = platform::current_process_id();
    // The record must be written before the spawn, because the new process looks it up by its
    // token.
    if (auto written = replace_update_state(context.app_home, record); !written) {
        (void)platform::remove_file(names.new_);
        return std::unexpected(written.error());
    }
    return start_and_watch(context, run, progress, record);
}

}  // namespace

// A signal is shown by its number; an exit code with its top bit set, such as 0xc0000005, is shown
// in hexadecimal, and any other code in decimal.
std::string exit_status_text(const platform::ExitStatus& status) {
    if (!status.exited) return "signal: " + std::to_string(status.code);
    const auto code = static_cast<std::uint32_t>(status.code);
    if (code & 0x8000'0000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", code);
        return "exit code: 0x" + std::string(hex);
    }
    return "exit code: " + std::to_string(code);
}

bool folder_write_test(const Path& folder) { return make_probe(folder, platform::create_new_file).has_value(); }

// Sixteen random bytes give 32 hexadecimal digits; a failure of the random source is passed on.
std::expected<std::string, platform::IoError> make_update_token() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = platform::random_bytes(bytes); !filled) return std::unexpected(filled.error());
    return platform::to_hex(bytes.data(), bytes.size());
}

// The child gets a session of its own so it can outlive this process.
std::expected<platform::ProcessId, platform::IoError> spawn_detached(const Path& program,
                                                                     const std::vector<std::string>& args,
                                                                     const std::optional<Path>& folder) {
    platform::SpawnOptions options;
    options.program = program.native();
    options.args = args;
    options.working_folder = folder;
    options.own_session = true;
    return platform::spawn_process(options);
}

// The child is killed first, then the old version is put back; the download is removed only when
// the record names it and it still matches the expected hash.
AppError roll_back_failed_start(const AppContext& context, const std::string& reason,
                                std::optional<platform::ProcessId> child, const State& record) {
    if (child) platform::kill_child(*child);
    const bool put_back = put_old_back(context, record);
    if (is_records_new_file(record) && file_has_sha256(record.new_, record.sha256))
        (void)platform::remove_file(record.new_);
    const std::string outcome = roll_back_outcome(reason, record, put_back);
    log_line(context, outcome);
    (void)change_update_state(context.app_home, [&](const std::optional<State>& now) {
        // The file's copy of this update keeps the new version's process id.
        State failed = own_update_state(now, record.token).value_or(record);
        failed.state = "failed";
        failed.message = outcome;
        return std::optional<State>(failed);
    });
    return app_error("new_didnt_start", outcome);
}

// The app's home folder is made first because the lock file lives in it.
Result<Json> apply_update(const AppContext& context, const UpdateRun& run, const ProgressFn& progress) {
    if (auto made = platform::create_folders(context.app_home); !made) {
        return std::unexpected(io_app_error("app_home", "Couldn't make the app's folder", made.error()));
    }
    auto lock = platform::FileLock::open(update_lock_path(context.app_home));
    if (!lock) return std::unexpected(io_app_error("app_home", "Couldn't open the app's update lock", lock.error()));
    bool held = false;
    // Stops as soon as the lock is held, or after lock_tries attempts.
    for (int attempt = 0; attempt < lock_tries && !held; ++attempt) {
        held = lock->try_lock_exclusive();
        if (!held) platform::sleep_for(lock_pause);
    }
    if (!held) {
        return std::unexpected(app_refusal("updating", "Another window of the app is updating it right now.",
                                           "Wait for it to finish (it closes by itself), then check again."));
    }
    // Held until this returns, whatever the outcome; closing the file releases it.
    return apply_locked(context, run, progress);
}

Result<Json> run_app_update(const AppContext& context, const ProgressFn& progress,
                            const OwnUpdateStartCheck& start_check) {
    // Uses the default watch timings, this build's version, edition and key, and the fixed feed
    // address.
    const UpdateRun run{running_app_copy(),  app_feed_address(), platform::system_name(),
                        this_update_build(), start_check,        WatchTimings{}};
    return apply_update(context, run, progress);
}

}  // namespace zorvane
