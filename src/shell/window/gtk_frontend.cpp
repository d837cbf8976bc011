/*
 * Runs the program's window on GTK and WebKitGTK and implements shell::Shell for the command
 * layer. run() builds a web view that loads the page from a custom scheme. take_call hands each
 * page call to the call handler under a new id and keeps WebKit's reply in pending until an answer
 * for that id arrives. Answers, events and exit requests from any thread go through one locked
 * queue that an idle source drains on the main thread in order. Error boxes and clipboard texts
 * asked for by other threads become idle sources those threads wait on, and the sources still
 * waiting when the loop ends are removed so the threads go on.
 */
#include "gtk_frontend.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "bridge_script.hpp"
#include "file_manager.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "page/config.hpp"
#include "page/serve.hpp"
#include "platform/system.hpp"

namespace zorvane::window {
namespace {

// Default size of the window; the minimum is set on the web view in build_window.
constexpr int window_width = 1180;
constexpr int window_height = 780;
constexpr int min_width = 860;
constexpr int min_height = 600;
constexpr const char* scheme = "zorvane";
// Message handler for test reports, registered only when the test hooks supply a page script.
constexpr const char* test_handler_name = "zorvaneTest";

// Needs a '/' right after the origin: page_origin + "/x" passes, while page_origin alone or
// page_origin + "x/" fails, so a longer host that shares the prefix is not taken.
bool is_our_address(std::string_view uri) {
    return uri.size() > page_origin.size() && uri.starts_with(page_origin) && uri[page_origin.size()] == '/';
}

// The three kinds of outgoing item share one queue, so answers, events and exit keep the order in
// which they were pushed.
struct AnswerItem {
    shell::CallId id;
    shell::Reply reply;
};
struct EventItem {
    std::string name;
    std::string payload;
};
struct ExitItem {
    int code;
};
using Outgoing = std::variant<AnswerItem, EventItem, ExitItem>;

// A page call awaiting its answer; take_call references both pointers, and deliver(AnswerItem&)
// releases them.
struct PendingCall {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
};

// gtk_dialog_run runs a nested loop, so this blocks its caller until the box is closed; the
// pending events are then handled so the destroyed dialog is gone before the caller goes on.
void show_error_dialog(const std::string& title, const std::string& text) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

// ---- the shell the command layer talks to ----

struct GtkFrontend::Impl final : shell::Shell {
    TestHooks hooks;
    std::optional<page::WindowConfiguration> config;
    // Set once gtk_init_check succeeds; until then fatal_message writes to stderr and
    // set_clipboard answers false.
    bool gtk_ready = false;
    // Recorded in the constructor; it decides whether a request can act at once or must be posted
    // to the main loop.
    std::thread::id main_thread;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    shell::CallHandler on_call;
    // Written on the main thread by deliver(ExitItem&) or delete_cb, and returned by run() once
    // the loop has ended.
    int exit_code = 0;
    // Atomic because other threads read it to decide whether to post a request; gtk_main_quit is
    // called only while it is true.
    std::atomic<bool> loop_running = false;

    // Ids start at 1 and only grow, so an answer for an old id can never match a newer call.
    shell::CallId next_call = 1;
    // Main-thread only; an answer whose id is not here is dropped.
    std::map<shell::CallId, PendingCall> pending;

    // One ordered queue from every thread to the main thread: answers and events leave in the order
    // they were handed over, so a job's progress always reaches the page before its answer.
    std::mutex queue_mutex;
    std::deque<Outgoing> queue;
    // Non-zero while a drain is scheduled, so many pushes between two drains share one idle
    // source.
    guint drain_source = 0;
    // Set under queue_mutex when the loop has ended or Impl is destroyed; from then on pushes,
    // boxes and clipboard requests are dropped or refused.
    bool closed = false;
    // Error boxes and clipboard texts other threads asked for that the main loop hasn't handled
    // yet, by idle source.
    std::set<guint> waiting_boxes;

    // An error box asked for by another thread, which waits until the box is closed or, when the
    // window closes first, until its idle source is removed unshown.
    struct BoxRequest {
        Impl* self;
        std::string title, text;
        std::promise<void> done;
        // The idle source's id, which is its key in waiting_boxes; shown tells box_done_cb whether
        // the text still needs printing.
        guint source = 0;
        bool shown = false;
    };

    // Takes its own id out of waiting_boxes under the lock before showing, so drop_waiting_boxes
    // only removes sources that have not run yet.
    static gboolean show_box_cb(gpointer data) {
        auto* request = static_cast<BoxRequest*>(data);
        {
            std::lock_guard lock(request->self->queue_mutex);
            request->self->waiting_boxes.erase(request->source);
        }
        show_error_dialog(request->title, request->text);
        request->shown = true;
        return G_SOURCE_REMOVE;
    }

    // The idle source's end, shown or not: the asking thread goes on.
    static void box_done_cb(gpointer data) {
        // The destroy notify owns the request and runs whether the source ran or was removed, so
        // the promise is always set and the waiting thread always wakes; an unshown text goes to
        // stderr.
        std::unique_ptr<BoxRequest> request(static_cast<BoxRequest*>(data));
        if (!request->shown) std::fprintf(stderr, "%s: %s\n", request->title.c_str(), request->text.c_str());
        request->done.set_value();
    }

    // A clipboard text a job's thread asked for, which waits for the answer; false when the window
    // closes before the main loop got to it.
    struct ClipboardRequest {
        Impl* self;
        std::string text;
        std::promise<bool> done;
        guint source = 0;
        bool set = false;
    };

    static gboolean clipboard_cb(gpointer data) {
        auto* request = static_cast<ClipboardRequest*>(data);
        {
            std::lock_guard lock(request->self->queue_mutex);
            request->self->waiting_boxes.erase(request->source);
        }
        // The result reaches clipboard_done_cb through set; a source removed before running leaves
        // it false, so the asking thread gets false.
        request->set = request->self->put_on_clipboard(request->text);
        return G_SOURCE_REMOVE;
    }

    static void clipboard_done_cb(gpointer data) {
        std::unique_ptr<ClipboardRequest> request(static_cast<ClipboardRequest*>(data));
        request->done.set_value(request->set);
    }

    bool put_on_clipboard(const std::string& text) {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!clipboard) return false;
        gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
        // Asks a clipboard manager, if there is one, to keep the text after the program exits.
        gtk_clipboard_store(clipboard);
        return true;
    }

    // Called once the main loop has ended: boxes it never showed are dropped, and their threads go on.
    void drop_waiting_boxes() {
        std::set<guint> sources;
        {
            std::lock_guard lock(queue_mutex);
            // closed is set before the set is taken, under the same lock, so no new source can be
            // added afterwards; removing each source then runs its destroy notify and frees its
            // thread.
            closed = true;
            sources.swap(waiting_boxes);
        }
        for (guint source : sources) g_source_remove(source);
    }

    // Items pushed after closing are dropped silently; a drain is scheduled only when none is
    // pending.
    void push(Outgoing item) {
        std::lock_guard lock(queue_mutex);
        if (closed) return;
        queue.push_back(std::move(item));
        if (drain_source == 0) drain_source = g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain_cb, this, nullptr);
    }

    // Takes the whole queue under the lock and delivers outside it, so delivery never blocks a
    // pushing thread; clearing drain_source under that lock means a push made during delivery
    // schedules a new drain.
    static gboolean drain_cb(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::deque<Outgoing> items;
        {
            std::lock_guard lock(self->queue_mutex);
            items.swap(self->queue);
            self->drain_source = 0;
        }
        for (Outgoing& item : items) std::visit([self](auto& it) { self->deliver(it); }, item);
        return G_SOURCE_REMOVE;
    }

    // Each reply is used once: the entry is erased before replying, and the references taken in
    // take_call are released afterwards.
    void deliver(AnswerItem& item) {
        auto it = pending.find(item.id);
        if (it == pending.end()) return;
        PendingCall call = it->second;
        pending.erase(it);

        const shell::Reply& reply = item.reply;
        // Example: ok with json "[1]" gives {"ok":true,"value":[1]}; the bridge script passes on
        // value or rejects with error.
        std::string envelope =
            std::string(reply.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + reply.json + "}";
        JSCValue* value = jsc_value_new_from_json(call.context, envelope.c_str());
        // Reply text that is not JSON leaves an exception in the context; it is cleared and a
        // fixed error envelope answered, so the page's promise still settles.
        if (!value || jsc_context_get_exception(call.context)) {
            jsc_context_clear_exception(call.context);
            if (value) g_object_unref(value);
            value = jsc_value_new_from_json(call.context, R"({"ok":false,"error":"The answer was not valid JSON."})");
        }
        webkit_script_message_reply_return_value(call.reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(call.reply);
        g_object_unref(call.context);
    }

    void deliver(EventItem& item) {
        // Events that arrive once the window is gone are dropped.
        if (!view) return;
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(item.name.c_str()));
        g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(item.payload.c_str()));
        // Name and payload are passed as arguments rather than pasted into the script, so they
        // need no quoting; the payload stays JSON text for the bridge to parse.
        static const std::string body =
            "const deliver = window." + std::string(deliver_function) + "; if (deliver) deliver(name, payload);";
        // No callback is given, so nothing here learns whether the script ran.
        webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()),
                                                       g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                       nullptr);
    }

    void deliver(ExitItem& item) {
        exit_code = item.code;
        // Reached from the drain, so every answer and event queued before the exit has already
        // been handed to the view.
        if (loop_running) gtk_main_quit();
    }

    // ---- shell::Shell ----
    void answer(shell::CallId id, shell::Reply reply) override { push(AnswerItem{id, std::move(reply)}); }

    void emit(const std::string& event, const std::string& payload_json) override {
        push(EventItem{event, payload_json});
    }

    void request_exit(int code) override { push(ExitItem{code}); }

    void fatal_message(const std::string& title, const std::string& text) override {
        // Fallbacks in order: without GTK, stderr; on the main thread, a dialog at once; on
        // another thread with no loop running, stderr; otherwise an idle source that this thread
        // waits on.
        if (!gtk_ready) {
            std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
            return;
        }
        if (std::this_thread::get_id() == main_thread) {
            show_error_dialog(title, text);
            return;
        }
        if (!loop_running) {
            std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
            return;
        }
        auto request = std::make_unique<BoxRequest>(BoxRequest{this, title, text, {}});
        auto done = request->done.get_future();
        {
            std::lock_guard lock(queue_mutex);
            // Checked under the same lock that drop_waiting_boxes takes, so a box can never be
            // queued after the set was emptied.
            if (closed) {
                std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
                return;
            }
            BoxRequest* owned = request.release();
            owned->source = g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::show_box_cb, owned, &Impl::box_done_cb);
            waiting_boxes.insert(owned->source);
        }
        // Test hook, called once the box is queued and before this thread starts waiting.
        if (hooks.on_box_queued) hooks.on_box_queued();
        // Blocks until box_done_cb sets the promise, either after the box is closed or when its
        // source is removed unshown.
        done.wait();
    }

    bool set_clipboard(const std::string& text) override {
        if (!gtk_ready) return false;
        // On the main thread the text is set at once; posting it to the loop and waiting there
        // would never end.
        if (std::this_thread::get_id() == main_thread) return put_on_clipboard(text);
        if (!loop_running) return false;
        auto request = std::make_unique<ClipboardRequest>(ClipboardRequest{this, text, {}});
        auto done = request->done.get_future();
        {
            std::lock_guard lock(queue_mutex);
            if (closed) return false;
            ClipboardRequest* owned = request.release();
            owned->source = g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::clipboard_cb, owned, &Impl::clipboard_done_cb);
            waiting_boxes.insert(owned->source);
        }
        // Blocks until clipboard_done_cb answers the promise with the clipboard's result.
        return done.get();
    }

    std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file) override {
        return window::show_in_file_manager(file);
    }

    // ---- the web view's side ----
    static void serve_cb(WebKitURISchemeRequest* request, gpointer data) {
        // Serves the page's assets under the custom scheme; any other address, a missing
        // configuration or an unknown path is answered not found.
        auto* self = static_cast<Impl*>(data);
        std::string_view uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        page::Response response;
        if (is_our_address(uri) && self->config) response = page::serve(*self->config, path ? path : "/");
        if (!response.found) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        // The assets are constant data of the program, so the stream can read them in place.
        GInputStream* stream = g_memory_input_stream_new_from_data(response.body.data(),
                                                                   static_cast<gssize>(response.body.size()), nullptr);
        WebKitURISchemeResponse* answer =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
        webkit_uri_scheme_response_set_status(answer, 200, "OK");
        webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
        // The content type and, when the configuration gives one, the Content-Security-Policy
        // travel as HTTP headers on the scheme response.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
        if (response.policy) soup_message_headers_append(headers, "Content-Security-Policy", response.policy->c_str());
        webkit_uri_scheme_response_set_http_headers(answer, headers);
        webkit_uri_scheme_request_finish_with_response(request, answer);
        g_object_unref(answer);
        g_object_unref(stream);
    }

    // Refusals have no effect beyond what the decision itself did; they are only reported to the
    // test hook.
    void refused(std::string_view what, std::string_view detail) {
        if (hooks.on_refused) hooks.on_refused(what, detail);
    }

    static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* self = static_cast<Impl*>(data);
        switch (type) {
        // Only addresses under the page's origin may load; any other navigation, such as a link to
        // an outside site, is ignored and reported.
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri && is_our_address(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
                self->refused("navigation", uri ? uri : "");
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            webkit_policy_decision_ignore(decision);
            self->refused("new-window", uri ? uri : "");
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // What the view cannot show it would save: refuse it before it becomes a download.
            if (webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
                webkit_policy_decision_use(decision);
            } else {
                const char* uri =
                    webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
                webkit_policy_decision_ignore(decision);
                self->refused("download", uri ? uri : "");
            }
            return TRUE;
        }
        // Any other kind of decision is ignored too; returning TRUE tells WebKit the decision has
        // been made here.
        default: webkit_policy_decision_ignore(decision); return TRUE;
        }
    }

    // Returning null creates no new view, so a request for a new window opens nothing.
    static GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
        static_cast<Impl*>(data)->refused("new-window", "");
        return nullptr;
    }

    static gboolean permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
        webkit_permission_request_deny(request);
        static_cast<Impl*>(data)->refused("permission", G_OBJECT_TYPE_NAME(request));
        return TRUE;
    }

    // Connected to each download before it is cancelled, so one that still asks for a destination
    // is cancelled there as well.
    static gboolean download_destination_cb(WebKitDownload* download, gchar*, gpointer) {
        webkit_download_cancel(download);
        return TRUE;
    }

    static void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        g_signal_connect(download, "decide-destination", G_CALLBACK(download_destination_cb), nullptr);
        webkit_download_cancel(download);
        self->refused("download", uri ? uri : "");
    }

    static gboolean call_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
        static_cast<Impl*>(data)->take_call(message, reply);
        return TRUE;
    }

    // A call from any other loaded address is answered with an error at once and never reaches
    // on_call.
    void take_call(JSCValue* message, WebKitScriptMessageReply* reply) {
        JSCContext* js = jsc_value_get_context(message);
        // The handler is reachable from every frame; only our own page in the main frame may call.
        const char* current = view ? webkit_web_view_get_uri(view) : nullptr;
        if (!current || !is_our_address(current)) {
            webkit_script_message_reply_return_error_message(reply, "Calls are only taken from the app's own page.");
            return;
        }
        std::string name;
        Json args = Json::object();
        bool read = false;
        // The message goes through JSON text so the program's Json type can check it; a missing or
        // non-string name fails the call, and missing or null args leaves an empty object.
        if (gchar* text = jsc_value_to_json(message, 0)) {
            auto parsed = parse_json_text(text);
            g_free(text);
            if (parsed && parsed->is_object() && parsed->contains("name") && (*parsed)["name"].is_string()) {
                name = (*parsed)["name"].get<std::string>();
                if (parsed->contains("args") && !(*parsed)["args"].is_null()) args = (*parsed)["args"];
                read = true;
            }
        }
        if (!read) {
            webkit_script_message_reply_return_error_message(reply, "The call could not be read.");
            return;
        }

        shell::CallId id = next_call++;
        // Both the reply and the context get a reference so they outlive this signal;
        // deliver(AnswerItem&) releases them when the answer arrives.
        pending[id] = PendingCall{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js))};
        // A handler that throws is answered with its message through the queue, so the page's
        // promise still settles; a handler that answers later leaves the entry in pending until
        // then.
        try {
            on_call(*this, id, name, args);
        } catch (const std::exception& e) {
            answer(id, shell::Reply::error_text(e.what()));
        } catch (...) {
            answer(id, shell::Reply::error_text("The command failed."));
        }
    }

    // Test channel: the message's string form goes to on_report, and the page is answered null at
    // once.
    static gboolean report_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer data) {
        auto* self = static_cast<Impl*>(data);
        gchar* text = jsc_value_to_string(message);
        std::string copy = text ? text : "";
        g_free(text);
        JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
        webkit_script_message_reply_return_value(reply, none);
        g_object_unref(none);
        if (self->hooks.on_report) self->hooks.on_report(copy);
        return TRUE;
    }

    // Returning TRUE keeps GTK from destroying the window now; a close by the user sets the exit
    // code to 0, replacing any code delivered earlier.
    static gboolean delete_cb(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->exit_code = 0;
        if (self->loop_running) gtk_main_quit();
        // run() destroys the window once the loop has ended.
        return TRUE;
    }

    void add_script(WebKitUserContentManager* manager, std::string_view source, WebKitUserScriptInjectionTime when) {
        std::string pattern = std::string(page_origin) + "/*";
        const gchar* allow[] = {pattern.c_str(), nullptr};
        // Copied into a std::string because a string_view carries no terminating NUL.
        std::string text(source);
        WebKitUserScript* script =
            webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, allow, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }

    void set_icon() {
        auto png = page::embedded_icon_png();
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        // When writing fails the loader is still closed before it is freed; the window then keeps
        // the default icon.
        bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
        if (ok) {
            if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) {
                gtk_window_set_icon(GTK_WINDOW(window), icon);
                // Message boxes shown later carry it too.
                gtk_window_set_default_icon(icon);
            }
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }

    // The page's background on the view and on the window behind it, so that from the window's
    // first frame to the page's first paint nothing light shows.
    void paint_background() {
        if (!config || !config->background) return;
        const page::Rgb& bg = *config->background;
        // Example: a background of 30, 30, 46 gives RGBA 0.118, 0.118, 0.180 on the view and the
        // CSS colour #1e1e2e on the window.
        GdkRGBA colour{bg.red / 255.0, bg.green / 255.0, bg.blue / 255.0, 1.0};
        webkit_web_view_set_background_color(view, &colour);
        char css[64];
        std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", bg.red, bg.green, bg.blue);
        GtkCssProvider* provider = gtk_css_provider_new();
        if (gtk_css_provider_load_from_data(provider, css, -1, nullptr)) {
            gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        g_object_unref(provider);
    }

    std::expected<void, std::string> build_window() {
        // Site data and cache each get their own folder under window_data_folder().
        std::string data = window_data_folder().string();
        std::string cache = (window_data_folder() / "cache").string();
        WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context = webkit_web_context_new_with_website_data_manager(data_manager);
        g_object_unref(data_manager);
        if (!context) return std::unexpected("the web view could not be set up");

        // Every request to the scheme is answered by serve_cb with this Impl as its data.
        webkit_web_context_register_uri_scheme(context, scheme, &Impl::serve_cb, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        // Module scripts need a secure, CORS-enabled origin to load.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
        g_signal_connect(context, "download-started", G_CALLBACK(&Impl::download_started_cb), this);

        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        // Without the handler that can reply, the bridge finds no port and the page could make no
        // calls, so building fails.
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, call_handler_name,
                                                                                    nullptr)) {
            g_object_unref(manager);
            return std::unexpected("the page's call channel could not be set up");
        }
        // The detail after "::" must match call_handler_name, or no page call would reach call_cb.
        g_signal_connect(manager, "script-message-with-reply-received::zorvane", G_CALLBACK(&Impl::call_cb), this);
        add_script(manager, bridge_script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
        // The test channel and its script are only added when a test supplies a page script.
        if (!hooks.page_script.empty()) {
            webkit_user_content_manager_register_script_message_handler_with_reply(manager, test_handler_name, nullptr);
            g_signal_connect(manager, "script-message-with-reply-received::zorvaneTest", G_CALLBACK(&Impl::report_cb),
                             this);
            add_script(manager, hooks.page_script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
        }

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, hooks.script_can_open_windows);
        webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

        // The view takes its own references to the manager and settings, so ours are dropped next.
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, "settings", settings, nullptr));
        g_object_unref(manager);
        g_object_unref(settings);
        if (!view) return std::unexpected("the web view could not be created");
        g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::decide_policy_cb), this);
        g_signal_connect(view, "create", G_CALLBACK(&Impl::create_cb), this);
        g_signal_connect(view, "permission-request", G_CALLBACK(&Impl::permission_cb), this);

        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        if (!window) return std::unexpected("the window could not be created");
        gtk_window_set_title(GTK_WINDOW(window), std::string(page::product_name).c_str());
        gtk_window_set_role(GTK_WINDOW(window), "main");
        gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
        // The web view's minimum is the window's minimum inner size.
        gtk_widget_set_size_request(GTK_WIDGET(view), min_width, min_height);
        set_icon();
        paint_background();
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::delete_cb), this);

        // Loaded last, after the scripts and handlers are in place, so the bridge exists from the
        // page's first load.
        webkit_web_view_load_uri(view, std::string(start_address).c_str());
        gtk_widget_show_all(window);
        return {};
    }

    // Removes a scheduled drain so that its callback cannot run on a destroyed Impl; closed stops
    // any later push.
    ~Impl() override {
        std::lock_guard lock(queue_mutex);
        closed = true;
        if (drain_source) g_source_remove(drain_source);
    }
};

// The frontend is made on the main thread, before any other thread exists.
GtkFrontend::GtkFrontend() : impl_(std::make_unique<Impl>()) { impl_->main_thread = std::this_thread::get_id(); }

GtkFrontend::GtkFrontend(TestHooks hooks) : GtkFrontend() { impl_->hooks = std::move(hooks); }

GtkFrontend::~GtkFrontend() = default;

void GtkFrontend::make_config() { impl_->config = page::build_window_configuration(); }

// Each step can fail with a text; the configuration is built here only when make_config has not
// already built it.
std::expected<int, std::string> GtkFrontend::run(shell::CallHandler on_call) {
    Impl& self = *impl_;
    if (std::this_thread::get_id() != self.main_thread)
        return std::unexpected("the window must be run on the main thread");
    if (!self.gtk_ready) self.gtk_ready = gtk_init_check(nullptr, nullptr);
    if (!self.gtk_ready) return std::unexpected("no display could be opened");
    if (!self.config) self.config = page::build_window_configuration();
    self.on_call = std::move(on_call);
    if (auto built = self.build_window(); !built) return std::unexpected(built.error());

    self.loop_running = true;
    gtk_main();
    // loop_running is cleared before drop_waiting_boxes, so other threads stop posting; closed
    // then refuses any request that had already passed that check.
    self.loop_running = false;
    self.drop_waiting_boxes();
    if (self.window) {
        gtk_widget_destroy(self.window);
        self.window = nullptr;
        self.view = nullptr;
    }
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return self.exit_code;
}

void GtkFrontend::fatal_message(const std::string& title, const std::string& text) {
    Impl& self = *impl_;
    // GTK can only be started on the main thread; elsewhere, before the window, the text goes to stderr.
    if (!self.gtk_ready && std::this_thread::get_id() == self.main_thread)
        self.gtk_ready = gtk_init_check(nullptr, nullptr);
    self.fatal_message(title, text);
}

// Answers false at once when there is no view; otherwise the request lives on the heap until the
// callback writes the PNG and reports whether both the snapshot and the write succeeded.
void GtkFrontend::snapshot_png(const std::filesystem::path& file, std::function<void(bool)> done) {
    struct Request {
        std::filesystem::path file;
        std::function<void(bool)> done;
    };
    if (!impl_->view) {
        done(false);
        return;
    }
    auto* request = new Request{file, std::move(done)};
    webkit_web_view_get_snapshot(
        impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Request> r(static_cast<Request*>(data));
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            bool written = surface && cairo_surface_write_to_png(surface, r->file.c_str()) == CAIRO_STATUS_SUCCESS;
            if (surface) cairo_surface_destroy(surface);
            r->done(written);
        },
        request);
}

// Goes through the queue, so the exit comes after every answer and event already pushed.
void GtkFrontend::quit(int code) { impl_->request_exit(code); }

// A window that was never realized has no GdkWindow, so gtk_window_close is used instead.
void GtkFrontend::close_window() {
    if (!impl_->window) return;
    GdkWindow* shown = gtk_widget_get_window(impl_->window);
    if (!shown) {
        gtk_window_close(GTK_WINDOW(impl_->window));
        return;
    }
    // The close button's delete event, handled now rather than queued behind what is already waiting.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // The event holds this reference, and gdk_event_free releases it.
    event->any.window = GDK_WINDOW(g_object_ref(shown));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

}  // namespace zorvane::window
