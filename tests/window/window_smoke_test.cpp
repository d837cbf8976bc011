// The real window under Xvfb: the embedded page with its policy, the bridge to the command layer,
// progress ordering, and the refusals. The program runs once (app_main with the GTK frontend and a
// check script injected into the page); each test then reads one part of what the page reported.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk_frontend.hpp"
#include "platform/process.hpp"
#include "shell/app_main.hpp"
#include "shell/app_operations.hpp"

#ifndef ZORVANE_SMOKE_SCRIPT
#error "ZORVANE_SMOKE_SCRIPT must name smoke.js"
#endif
#ifndef ZORVANE_SNAPSHOT_PNG
#error "ZORVANE_SNAPSHOT_PNG must name the snapshot file"
#endif

namespace fs = std::filesystem;

namespace {

// Only a guard against a hang: a loaded two-core machine can take minutes to start WebKit's processes.
constexpr int run_timeout_seconds = 240;

struct Check {
    bool ok = false;
    std::string detail;
};

struct SmokeRun {
    int exit_code = -1;
    bool done = false;
    bool timed_out = false;
    bool snapshot_written = false;
    std::map<std::string, Check> checks;
    std::multiset<std::string> refusals;
    std::vector<std::string> refused_details;
    fs::path home;
    // A box a job asked for just as the window closed: whether the job went on, and whether the box
    // came up after the window had closed.
    bool late_box_returned = false;
    bool box_after_close = false;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> files_under(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (!fs::exists(root, ec)) return found;
    for (auto& entry : fs::recursive_directory_iterator(root, ec))
        if (entry.is_regular_file()) found.push_back(entry.path());
    return found;
}

std::atomic<bool> message_box_seen = false;
std::atomic<int> boxes_queued = 0;
std::atomic<bool> late_box_returned = false;
std::atomic<bool> box_after_close = false;

// Waits (boundedly) until the flag or counter says so.
template <class Done>
bool wait_until(Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A job asks for an error box, and the window closes before the main loop can show it: the box
// must not come up after the window is gone, and the job must go on.
void close_with_a_box_waiting(zorvane::window::GtkFrontend& frontend) {
    g_timeout_add(
        100,
        [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next) {
                if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    box_after_close = true;
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
                }
            }
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    const int before = boxes_queued.load();
    std::thread([&frontend] {
        frontend.fatal_message("Zorvane", "Window smoke check: the window closed before this box.");
        late_box_returned = true;
    }).detach();
    wait_until([before] { return boxes_queued.load() > before; });
    frontend.close_window();
}

// A job thread shows a fatal message; it must block until the box is closed, which a timer on the
// main thread does once the box is up.
void fatal_from_job(zorvane::shell::Shell& shell, zorvane::shell::CallId id) {
    g_timeout_add(
        100,
        [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            bool closed = false;
            for (GList* w = windows; w; w = w->next) {
                if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    message_box_seen = true;
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
                    closed = true;
                }
            }
            g_list_free(windows);
            return closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        nullptr);
    std::thread([&shell, id] {
        shell.fatal_message("Zorvane", "Window smoke check: this box closes by itself.");
        shell.answer(id, zorvane::shell::Reply::value_of(zorvane::Json{{"closed_first", message_box_seen.load()}}));
    }).detach();
}

// Sets the main window's inner size, as the player dragging its corner would.
void resize_window(zorvane::shell::Shell& shell, zorvane::shell::CallId id, const zorvane::Json& args) {
    bool resized = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        const char* role = gtk_window_get_role(GTK_WINDOW(w->data));
        if (role && std::string_view(role) == "main") {
            gtk_window_resize(GTK_WINDOW(w->data), args.value("width", 1), args.value("height", 1));
            resized = true;
        }
    }
    g_list_free(windows);
    shell.answer(id, zorvane::shell::Reply::value_of(zorvane::Json{{"resized", resized}}));
}

// Presses keys in the main window as the player would: each key (a GDK key name such as "Tab") goes
// through GTK's own handling of a key event to the web view, which has the focus.
void press_keys(zorvane::shell::Shell& shell, zorvane::shell::CallId id, const zorvane::Json& args) {
    GtkWidget* main_window = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        const char* role = gtk_window_get_role(GTK_WINDOW(w->data));
        if (role && std::string_view(role) == "main") main_window = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    int pressed = 0;
    GtkWidget* view = main_window ? gtk_bin_get_child(GTK_BIN(main_window)) : nullptr;
    GdkWindow* target = main_window ? gtk_widget_get_window(main_window) : nullptr;
    if (view && target) {
        gtk_widget_grab_focus(view);
        GdkDisplay* display = gdk_window_get_display(target);
        GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
        for (const auto& name : args.value("keys", std::vector<std::string>{})) {
            const guint keyval = gdk_keyval_from_name(name.c_str());
            GdkKeymapKey* codes = nullptr;
            gint count = 0;
            if (keyval == GDK_KEY_VoidSymbol ||
                !gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &codes, &count))
                continue;
            for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
                GdkEvent* event = gdk_event_new(type);
                event->key.window = GDK_WINDOW(g_object_ref(target));
                event->key.time = GDK_CURRENT_TIME;
                event->key.keyval = keyval;
                event->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
                event->key.group = static_cast<guint8>(codes[0].group);
                event->key.string = g_strdup("");
                gdk_event_set_device(event, keyboard);
                gtk_main_do_event(event);
                gdk_event_free(event);
            }
            g_free(codes);
            ++pressed;
        }
    }
    shell.answer(id, zorvane::shell::Reply::value_of(zorvane::Json{{"pressed", pressed}}));
}

// A Plutonium with its launcher in the test's folder, and a `wine` on PATH that runs until the page
// lets it end ("ready", "go"); "clean" takes both away again.
void stand_in_wine(zorvane::shell::Shell& shell, zorvane::shell::CallId id, const zorvane::Json& args) {
    const fs::path home = fs::temp_directory_path() / ("zorvane-window-smoke-" + std::to_string(::getpid()));
    const fs::path launcher = home / "plutonium" / "bin" / "plutonium-launcher-win32.exe";
    const fs::path wine = home / "bin" / "wine";
    const std::string step = args.value("step", "");
    std::error_code ec;
    if (step == "ready") {
        fs::create_directories(launcher.parent_path(), ec);
        std::ofstream(launcher) << "MZ plutonium.pw\n";
        std::ofstream(wine) << "#!/bin/sh\nwhile [ ! -e \"$0.go\" ] && [ -e \"$0\" ]; do sleep 0.01; done\nexit 0\n";
        fs::permissions(wine, fs::perms::owner_all, ec);
    } else if (step == "go") {
        std::ofstream(wine.string() + ".go") << "";
    } else if (step == "clean") {
        fs::remove(launcher, ec);
        fs::remove(wine, ec);
        fs::remove(wine.string() + ".go", ec);
    }
    shell.answer(id, zorvane::shell::Reply::value_of(zorvane::Json{{"step", step}}));
}

// The program's frontend with extra calls for the test: the clipboard, a message box from a job, the
// window's size, keys pressed in it and a stand-in `wine`.
class SmokeFrontend final : public zorvane::shell::Frontend {
public:
    explicit SmokeFrontend(zorvane::window::TestHooks hooks) : inner(std::move(hooks)) {}
    void make_config() override { inner.make_config(); }
    std::expected<int, std::string> run(zorvane::shell::CallHandler on_call) override {
        return inner.run([on_call](zorvane::shell::Shell& shell, zorvane::shell::CallId id, const std::string& name,
                                   const zorvane::Json& args) {
            if (name == "smoke_fatal") return fatal_from_job(shell, id);
            if (name == "smoke_resize") return resize_window(shell, id, args);
            if (name == "smoke_keys") return press_keys(shell, id, args);
            if (name == "smoke_wine") return stand_in_wine(shell, id, args);
            if (name == "smoke_clipboard_job") {
                // A job's thread puts the text there; the main thread does it while the job waits.
                std::thread([&shell, id, text = args.value("text", "")] {
                    const bool set = shell.set_clipboard(text);
                    shell.answer(id, zorvane::shell::Reply::value_of(zorvane::Json{{"set", set}}));
                }).detach();
                return;
            }
            if (name == "smoke_clipboard_read") {
                gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
                zorvane::Json answer{{"read", text ? text : ""}};
                g_free(text);
                return shell.answer(id, zorvane::shell::Reply::value_of(answer));
            }
            if (name != "smoke_clipboard") return on_call(shell, id, name, args);
            bool set = shell.set_clipboard(args.value("text", ""));
            gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
            zorvane::Json answer{{"set", set}, {"read", text ? text : ""}};
            g_free(text);
            shell.answer(id, zorvane::shell::Reply::value_of(answer));
        });
    }
    void fatal_message(const std::string& title, const std::string& text) override { inner.fatal_message(title, text); }

    zorvane::window::GtkFrontend inner;
};

SmokeRun run_window() {
    SmokeRun run;
    run.home = fs::temp_directory_path() / ("zorvane-window-smoke-" + std::to_string(::getpid()));
    fs::remove_all(run.home);
    for (const char* sub : {"app", "plutonium", "webdata", "Downloads", "data", "bin"})
        fs::create_directories(run.home / sub);

    // Everything the program and the web view write stays in the test's folder; nothing goes online.
    setenv("HOME", run.home.c_str(), 1);
    setenv("RUEL_APP_HOME", (run.home / "app").c_str(), 1);
    setenv("RUEL_PLUTONIUM_ROOT", (run.home / "plutonium").c_str(), 1);
    setenv("LOCALAPPDATA", (run.home / "data").c_str(), 1);
    setenv("WEBVIEW2_USER_DATA_FOLDER", (run.home / "webdata").c_str(), 1);
    setenv("XDG_DOWNLOAD_DIR", (run.home / "Downloads").c_str(), 1);
    setenv("ZORVANE_FEED_URL", "https://127.0.0.1:9/feed.json", 1);
    unsetenv("ZORVANE_WINDOW_TOUR");
    // The stand-in `wine`'s folder comes first; until a check puts it there, none is found.
    const char* path = std::getenv("PATH");
    setenv("PATH", ((run.home / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    // Only this run's processes count, so another test's launcher is never taken for the one started here.
    const std::string mark = std::to_string(::getpid());
    setenv("ZORVANE_TEST_RUN", mark.c_str(), 1);
    zorvane::platform::set_process_list_mark("ZORVANE_TEST_RUN=" + mark);

    zorvane::window::GtkFrontend* frontend_ptr = nullptr;
    zorvane::window::TestHooks hooks;
    hooks.page_script = read_text(ZORVANE_SMOKE_SCRIPT);
    hooks.script_can_open_windows = true;
    hooks.on_box_queued = [] { ++boxes_queued; };
    hooks.on_refused = [&run](std::string_view what, std::string_view detail) {
        run.refusals.insert(std::string(what));
        run.refused_details.push_back(std::string(what) + " " + std::string(detail));
    };
    hooks.on_report = [&run, &frontend_ptr](const std::string& text) {
        auto message = nlohmann::json::parse(text, nullptr, false);
        if (message.is_discarded()) return;
        if (message["type"] == "result") {
            run.checks[message["name"]] = Check{message["ok"].get<bool>(), message["detail"].get<std::string>()};
        } else if (message["type"] == "done" && !run.done) {
            run.done = true;
            frontend_ptr->snapshot_png(ZORVANE_SNAPSHOT_PNG, [&run, &frontend_ptr](bool written) {
                run.snapshot_written = written;
                close_with_a_box_waiting(*frontend_ptr);
            });
        }
    };
    SmokeFrontend smoke_frontend(std::move(hooks));
    auto& frontend = smoke_frontend.inner;
    frontend_ptr = &frontend;

    g_timeout_add_seconds(
        run_timeout_seconds,
        [](gpointer data) -> gboolean {
            auto* pair = static_cast<std::pair<SmokeRun*, zorvane::window::GtkFrontend*>*>(data);
            pair->first->timed_out = true;
            pair->second->quit(1);
            return G_SOURCE_REMOVE;
        },
        new std::pair<SmokeRun*, zorvane::window::GtkFrontend*>(&run, &frontend));

    // The real operations, but for the opener (which starts nothing) and a doctor that reports
    // progress from its job thread before it answers.
    class SmokeOperations final : public zorvane::shell::AppOperations {
    public:
        std::expected<void, std::string> system_open(const std::string&) const override { return {}; }
        zorvane::Result<zorvane::DoctorReport> run_doctor_report(const zorvane::AppContext&, bool,
                                                                 const zorvane::ProgressFn& progress) const override {
            for (std::uint64_t i = 1; i <= 30; ++i) {
                progress(zorvane::progress_event("check", "Step " + std::to_string(i), i, 30));
                if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            zorvane::DoctorReport report;
            report.problems = 30;
            return report;
        }
    };

    char program[] = "zorvane";
    char* argv[] = {program, nullptr};
    run.exit_code = zorvane::shell::app_main_with(1, argv, smoke_frontend, std::make_unique<SmokeOperations>());
    run.late_box_returned = wait_until([] { return late_box_returned.load(); });
    run.box_after_close = box_after_close;
    return run;
}

const SmokeRun& smoke() {
    static const SmokeRun run = run_window();
    return run;
}

void expect_check(const std::string& name) {
    const auto& checks = smoke().checks;
    auto it = checks.find(name);
    ASSERT_NE(it, checks.end()) << "the page never reported " << name;
    EXPECT_TRUE(it->second.ok) << name << ": " << it->second.detail;
}

TEST(WindowSmoke, RunsToTheEndAndWritesASnapshot) {
    const SmokeRun& run = smoke();
    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.snapshot_written);
    std::error_code ec;
    EXPECT_GT(fs::file_size(ZORVANE_SNAPSHOT_PNG, ec), 1000u);
}

TEST(WindowSmoke, PageComesFromTheSchemeUnderItsPolicy) {
    expect_check("bridge");
    expect_check("page");
    expect_check("size");
    expect_check("inline-script");
    expect_check("policy-details");
}

TEST(WindowSmoke, FontsAndPicturesDecode) { expect_check("fonts-and-pictures"); }

TEST(WindowSmoke, ClipboardTakesText) {
    expect_check("clipboard");
    expect_check("clipboard-from-job");
}

TEST(WindowSmoke, HomeShowsWhatTheDispatcherAnswers) { expect_check("home"); }

TEST(WindowSmoke, MessageBoxBlocksTheJobUntilClosed) { expect_check("message-box"); }

// At the smallest size, a note line with a long path and a word of 5,000 characters wrap on every
// screen and in the log box, which never scroll sideways.
// Keys pressed in the real window: Tab goes round the open log box and never out of it.
TEST(WindowSmoke, TabStaysInTheOpenLogBox) { expect_check("log-box-tab"); }

TEST(WindowSmoke, LongWordsWrapOnEveryScreenAtTheSmallestSize) {
    expect_check("smallest-size");
    for (const char* screen : {"What's new", "Your setup", "Home", "This app", "the log box"})
        expect_check(std::string("long-words ") + screen);
    EXPECT_EQ(smoke().checks.count("back-to-start"), 0u) << smoke().checks.at("back-to-start").detail;
}

TEST(WindowSmoke, BoxAskedForAsTheWindowClosesLetsItsJobGoOn) {
    EXPECT_TRUE(smoke().late_box_returned);
    EXPECT_FALSE(smoke().box_after_close);
}

TEST(WindowSmoke, InvokeReachesTheCommandLayer) {
    expect_check("real-command");
    expect_check("unknown-command");
    expect_check("argument-error");
}

TEST(WindowSmoke, JobProgressArrivesBeforeItsAnswer) { expect_check("progress-order"); }

TEST(WindowSmoke, PageDrawsWhileOpeningPlutoniumWatchesWine) { expect_check("plutonium-watch"); }

TEST(WindowSmoke, DownloadIsRefusedAndWritesNoFile) {
    const SmokeRun& run = smoke();
    expect_check("download");
    EXPECT_GE(run.refusals.count("download"), 1u);
    // No file named after the download anywhere under the test's home, and nothing in Downloads.
    for (const fs::path& file : files_under(run.home)) EXPECT_NE(file.filename(), "edition.json") << file;
    EXPECT_TRUE(files_under(run.home / "Downloads").empty());
}

TEST(WindowSmoke, NavigationAwayAndNewWindowsAreRefused) {
    const SmokeRun& run = smoke();
    expect_check("navigation");
    expect_check("new-window");
    EXPECT_GE(run.refusals.count("navigation"), 1u);
    EXPECT_GE(run.refusals.count("new-window"), 1u);
}

TEST(WindowSmoke, PermissionRequestsAreDenied) { expect_check("permission"); }

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    const SmokeRun& run = smoke();
    if (result != 0) {
        for (const auto& [name, check] : run.checks)
            std::fprintf(stderr, "check %s: %s %s\n", name.c_str(), check.ok ? "ok" : "FAILED", check.detail.c_str());
        for (const auto& line : run.refused_details) std::fprintf(stderr, "refused: %s\n", line.c_str());
    }
    std::error_code ec;
    fs::remove_all(run.home, ec);
    // Jobs of the command layer may still be running; leave without running static destructors (and,
    // in a sanitizer build, with the leak check a normal exit would run).
    zorvane::platform::end_process(result);
}
