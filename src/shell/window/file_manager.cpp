#include "file_manager.hpp"

#include <gio/gio.h>

#include <memory>

namespace zorvane::window {
namespace {

struct Request {
    std::string file_uri;
    std::string folder_uri;
    ShowFileHooks hooks;
};

std::expected<std::string, std::string> to_uri(const std::filesystem::path& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        std::string text = error ? error->message : "the path can't be made into an address";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    std::string out = uri;
    g_free(uri);
    return out;
}

void finish(std::unique_ptr<Request> request) {
    if (request->hooks.finished) request->hooks.finished();
}

void launched_cb(GObject*, GAsyncResult* result, gpointer) {
    // Nobody waits for the answer any more; a failure here has nowhere to go.
    (void)g_app_info_launch_default_for_uri_finish(result, nullptr);
}

// No file manager that can select a file: the folder that holds it.
void open_folder(std::unique_ptr<Request> request) {
    if (request->hooks.open_folder) {
        request->hooks.open_folder(request->folder_uri);
    } else {
        g_app_info_launch_default_for_uri_async(request->folder_uri.c_str(), nullptr, nullptr, &launched_cb, nullptr);
    }
    finish(std::move(request));
}

void shown_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (!answer) return open_folder(std::move(request));
    g_variant_unref(answer);
    finish(std::move(request));
}

void bus_cb(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) return open_folder(std::move(request));
    const gchar* uris[] = {request->file_uri.c_str(), nullptr};
    // The default time-out: a file manager that is started for the call may take a while, and
    // nothing waits for it meanwhile.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &shown_cb, request.release());
    g_object_unref(bus);
}

gboolean start_cb(gpointer data) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &bus_cb, data);
    return G_SOURCE_REMOVE;
}

}  // namespace

std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file, ShowFileHooks hooks) {
    auto file_uri = to_uri(file);
    if (!file_uri) return std::unexpected(file_uri.error());
    auto folder_uri = to_uri(file.parent_path());
    if (!folder_uri) return std::unexpected(folder_uri.error());
    auto* request = new Request{std::move(*file_uri), std::move(*folder_uri), std::move(hooks)};
    // On the main loop's own context, whichever thread asks; called at once when that is this one.
    g_main_context_invoke(nullptr, &start_cb, request);
    return {};
}

}  // namespace zorvane::window
