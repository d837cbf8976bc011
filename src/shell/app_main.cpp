#include "shell/app_main.hpp"

#include <iostream>
#include <mutex>

#include "platform/file_lock.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "common/app_log.hpp"
#include "shell/app_operations.hpp"
#include "shell/dispatcher.hpp"
#include "shell/panic.hpp"

namespace zorvane::shell {

namespace {

// Kept in the executable for tools outside the program to find; nothing reads them at run time.
[[gnu::used]] const char build_fingerprint[] = "7d1e4c9a0b3f52e86a1c0d9f4b7e2a35c8f06d1b9e4a7c2f5d0b8e3a6c1f9d24";
[[gnu::used]] const char edition_tag[] = "zorvane-edition:public:1";

constexpr const char* refused_finish_line =
    "self-update: a start asked to finish an update no update planned; it closes";
constexpr std::size_t config_stack_bytes = 8 * 1024 * 1024;

std::once_flag token_once;
std::optional<std::string> token_cell;

void set_finish_token(std::optional<std::string> token) {
    std::call_once(token_once, [&] { token_cell = std::move(token); });
}

// Another copy whose Play is waiting holds busy.lock and still needs its launch line where it is.
bool another_copy_is_busy(const AppContext& context) {
    const auto path = busy_lock_path(context);
    if (!platform::entry_exists(path)) return false;
    auto lock = platform::FileLock::open(path);
    if (!lock) return false;
    if (!lock->try_lock_exclusive()) return true;
    lock->unlock();
    return false;
}

int start(int argc, char** argv, Frontend& frontend, std::unique_ptr<const Operations> ops) {
    const std::string first = argc > 1 && argv[1] ? argv[1] : "";
    if (first == "--finish-update") {
        const std::string token = argc > 2 && argv[2] ? argv[2] : "";
        auto state = ops->read_update_state(default_context());
        if (!state || state->state != "starting" || state->token != token) {
            append_log(default_context(), refused_finish_line);
            return 3;
        }
        set_finish_token(token);
    } else {
        AppContext context = default_context();
        // A copy of the app that ended in the middle of replacing one of its files left a sibling.
        platform::remove_stale_siblings_in(context.app_home);
        if (!another_copy_is_busy(context)) (void)ops->restore_launch_line(context);
        set_finish_token(std::nullopt);
    }

    bool config_failed = false;
    auto started = platform::run_thread_with_stack(config_stack_bytes, [&] {
        try {
            frontend.make_config();
        } catch (...) {
            report_panic_to_process_box(panic_info(std::current_exception()));
            config_failed = true;
        }
    });
    if (!started) panic("unable to create thread with 8MiB stack");
    if (config_failed) {
        std::cerr << "the generated window configuration panicked while it was being created\n";
        return 101;
    }

    // Never freed: the process ends right after the loop, and jobs still running are abandoned
    // with it rather than waited for. Held by a static, so a sanitizer build's leak check at the end
    // counts it as kept, not lost, once no window holds it.
    static Dispatcher* dispatcher = nullptr;
    dispatcher = new Dispatcher(std::move(ops));
    auto ran = frontend.run(make_call_handler(*dispatcher));
    if (ran) return *ran;

    // Nothing to download for the player: what is missing comes from the system's own packages.
    show_fatal("The app's window couldn't open (" + ran.error() +
                   ").\n\nIt needs a display (a desktop session) and WebKitGTK 4.1 with GTK 3. On Debian, install "
                   "the package libwebkit2gtk-4.1-0, then open the app again from your desktop.",
               [&frontend](const std::string& text) { frontend.fatal_message("Zorvane", text); });
    return 0;
}

}  // namespace

int app_main(int argc, char** argv, Frontend& frontend) {
    return app_main_with(argc, argv, frontend, std::make_unique<AppOperations>());
}

int app_main_with(int argc, char** argv, Frontend& frontend, std::unique_ptr<const Operations> ops) {
    const char* markers[] = {build_fingerprint, edition_tag};
    asm volatile("" : : "r"(markers) : "memory");

    install_panic_hook();
    set_process_fatal_box([&frontend](const std::string& text) { frontend.fatal_message("Zorvane", text); });
    try {
        return start(argc, argv, frontend, std::move(ops));
    } catch (...) {
        report_panic_to_process_box(panic_info(std::current_exception()));
        return 101;
    }
}

std::optional<std::string> finish_token() {
    // Set once before any command runs; a cell never set reads as no token.
    return token_cell;
}

}  // namespace zorvane::shell
