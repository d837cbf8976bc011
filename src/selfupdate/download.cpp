/*
 * Downloads the new version's file only from the feed's own scheme and host, streaming the body
 * into a new file beside its final place. The head callback opens the file only for status 200;
 * the body callback counts, size-caps, hashes, writes and reports progress. Errors raised inside
 * the callbacks are kept in a Stop and reported once the request returns. The file is committed to
 * its place only after the full size, the SHA-256 and the run permission all check out; any
 * earlier failure resets the writer, which drops the unfinished file.
 */
#include "selfupdate/download.hpp"

#include <optional>

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "net/http_agent.hpp"
#include "platform/fs.hpp"
#include "platform/sha256.hpp"

namespace zorvane {

namespace {

// Progress is reported after each 1,048,576 new bytes and once more when the last byte arrives.
constexpr std::uint64_t progress_step = 1'048'576;
constexpr std::string_view write_words = "Couldn't save the new version's download";

void log_line(const AppContext& context, const std::string& text) { append_log(context, "self-update: " + text); }

AppError download_cut(std::uint64_t received, std::uint64_t size) {
    std::string detail = human_size(received) + " of " + human_size(size);
    // When both sizes read the same in human form, exact byte counts are shown instead, so the
    // message never reads as the same size twice.
    if (human_size(received) == human_size(size))
        detail = with_thousands(received) + " of " + with_thousands(size) + " bytes";
    return app_error("download_cut",
                     "The download stopped before the end (" + detail + "). Nothing was changed; try again.");
}

AppError not_found() { return app_error("not_found", "The new version's file isn't on Zorvane. Nothing was changed."); }

// What ended the body early, when this side ended it.
struct Stop {
    AppError error;
};

}  // namespace

// Puts a comma wherever a multiple of three digits remains: 1234567 gives digits of length 7,
// commas go before index 1 and index 4, giving "1,234,567".
std::string with_thousands(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

Result<void> download_new_version(const AppContext& context, const AppFile& file, const UpdateOrigin& origin,
                                  const Path& new_path, const ProgressFn& progress) {
    if (auto reason = check_update_file_url(file.url, origin.scheme, origin.host)) {
        log_line(context, "refused " + file.url + ": " + *reason);
        return std::unexpected(app_refusal("wrong_host",
                                           "That file isn't on Zorvane's own file host, so the app won't take it.",
                                           "Nothing to do: the app takes its own files only from Zorvane."));
    }
    std::optional<platform::ReplacingFile> out;
    platform::Sha256 hash;
    std::uint64_t received = 0;
    std::uint64_t reported = 0;
    std::optional<Stop> stop;
    const HttpAgent agent = make_http_agent(0);
    auto answer = agent.get(
        HttpRequest{file.url, std::nullopt},
        [&](const HttpHead& head) {
            // Any other status returns false before a file is made, so a refused answer leaves
            // nothing on disk.
            if (head.status != 200) return false;
            // Made only now, as a new file beside the new version's place, renamed there once whole.
            auto opened = platform::ReplacingFile::create(new_path);
            if (!opened) {
                stop = Stop{io_app_error("write", write_words, opened.error())};
                return false;
            }
            out.emplace(std::move(*opened));
            return true;
        },
        [&](std::span<const std::uint8_t> piece) {
            received += piece.size();
            // Bytes past the size the feed gave end the transfer at once, before they are hashed
            // or written.
            if (received > file.size) {
                stop = Stop{app_error("too_big",
                                      "The download is bigger than Zorvane says the new version is, so it was thrown "
                                      "away. Nothing was changed.")};
                return false;
            }
            const std::string_view bytes(reinterpret_cast<const char*>(piece.data()), piece.size());
            hash.update(bytes);
            if (auto written = out->write_all(bytes); !written) {
                stop = Stop{io_app_error("write", write_words, written.error())};
                return false;
            }
            if (progress && (received == file.size || received - reported >= progress_step)) {
                reported = received;
                progress(progress_event(
                    "download", "Downloading the new version: " + human_size(received) + " of " + human_size(file.size),
                    received, file.size));
            }
            return true;
        });

    // The unfinished file goes with its writer.
    auto fail = [&](AppError error) -> Result<void> {
        out.reset();
        return std::unexpected(std::move(error));
    };

    if (!answer) {
        log_line(context, "downloading " + file.url + " failed: " + answer.error().text);
        // An error that carries a status means the host answered, so the file is treated as
        // missing; without one the host couldn't be reached.
        if (answer.error().status) return fail(not_found());
        return fail(app_error("offline", "Couldn't reach Zorvane to download the new version. Nothing was changed."));
    }
    // Only a 200 opens a file, so with any other status there is nothing to reset.
    if (answer->head.status != 200) {
        log_line(context, file.url + " answered " + std::to_string(answer->head.status));
        return std::unexpected(not_found());
    }
    // An error raised by a callback takes precedence over a broken body.
    if (stop) return fail(std::move(stop->error));
    if (answer->broken) {
        log_line(context,
                 "downloading " + file.url + " stopped at " + std::to_string(received) + " bytes: " + *answer->broken);
        return fail(download_cut(received, file.size));
    }
    if (!out) {
        // A 200 whose head never reached the body: nothing was made.
        return std::unexpected(download_cut(received, file.size));
    }
    // A body that ended cleanly but short is still a cut download.
    if (received != file.size) {
        log_line(context, "downloading " + file.url + " ended at " + std::to_string(received) + " of " +
                              std::to_string(file.size) + " bytes");
        return fail(download_cut(received, file.size));
    }
    const std::string computed = hash.finish_hex();
    if (computed != file.sha256) {
        log_line(context, file.url + " has sha256 " + computed + ", the data file says " + file.sha256);
        return fail(
            app_refusal("fingerprint_mismatch",
                        "The downloaded app doesn't match Zorvane's fingerprint for it, so it was thrown away and "
                        "never run. Nothing was changed.",
                        "Try again later; if it keeps happening, tell us (Report a bug)."));
    }
    if (auto runnable = out->add_run_permission(); !runnable) {
        return fail(io_app_error("write", write_words, runnable.error()));
    }
    // The file takes the new version's place only here, after every check has passed.
    if (auto placed = out->commit(); !placed) return fail(io_app_error("write", write_words, placed.error()));
    return {};
}

}  // namespace zorvane
