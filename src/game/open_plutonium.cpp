/*
 * Opens Plutonium's launcher for the player, but only once a Windows name reaches the Plutonium
 * folder. When Plutonium's settings don't name a Black Ops II folder holding the game, the first
 * folder the search finds is offered before the launcher starts. If that folder has a Windows name
 * it is copied to the clipboard; if not, it is only described. The sentence for the player comes
 * back only when the launcher starts.
 */
#include "game/open_plutonium.hpp"

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "game/plutonium_state.hpp"
#include "game/start_checks.hpp"
#include "game/start_plutonium.hpp"

namespace zorvane {

std::expected<std::optional<std::string>, AppError> open_plutonium(const AppContext& ctx,
                                                                   const ClipboardFn& clipboard) {
    // Plutonium can't run from such a folder: the clipboard keeps what the player had on it.
    if (!plutonium_folder_nameable(ctx.plutonium_root))
        return std::unexpected(unnameable_plutonium_folder_error(os_text_lossy(ctx.plutonium_root)));
    std::optional<std::string> answer;
    // When the settings' folder is fine, or the search finds nothing, the answer stays none and
    // the clipboard is left alone.
    if (!plutonium_state(ctx).bo2_folder_ok) {
        if (auto found = first_bo2_folder_for_plutonium(ctx.plutonium_root); found && !found->nameable) {
            // Any text on the clipboard would name another folder: say so instead.
            append_log(ctx,
                       "open plutonium: the Black Ops II folder the app found has no Windows name, so nothing "
                       "was copied (" +
                           found->folder + ")");
            answer = unnameable_folder_text(found->folder);
        } else if (found) {
            const std::string& folder = found->folder;
            const bool copied = copy_to_clipboard(clipboard, folder);
            append_log(ctx, std::string("open plutonium: the Black Ops II folder the app found ") +
                                (copied ? "is on the clipboard" : "couldn't be copied") + " (" + folder + ")");
            answer = copied_folder_text(copied, folder);
        }
    }
    // The clipboard is written before this start, so a failed start may still leave the folder on
    // it; the sentence is dropped and only the error returns.
    if (auto started = open_plutonium_launcher(ctx); !started) return std::unexpected(started.error());
    return answer;
}

}  // namespace zorvane
