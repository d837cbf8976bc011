// Showing a file in the file manager on a private session bus with a stand-in file manager that
// answers only when the test says so: the request must leave at once and never hold up the loop.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file_manager.hpp"

namespace zorvane::window {
namespace {

constexpr const char* manager_name = "org.freedesktop.FileManager1";
constexpr const char* interface_xml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

// Runs the default main context until the condition holds. The guard only keeps a broken build
// from hanging the suite; no result depends on time.
template <class Condition>
bool run_until(Condition done) {
    // The guard's callback sets this after 20 seconds; the loop then stops waiting, and the result
    // is whatever done() says.
    bool expired = false;
    guint guard = g_timeout_add_seconds(
        20,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            // The source removes itself after firing once, so it is removed below only when it has
            // not fired.
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // Removing the pending guard keeps it from writing to expired after this frame is gone.
    if (!expired) g_source_remove(guard);
    // Checked again after the loop, so a condition that came true on the last iteration still
    // counts.
    return done();
}

// A file manager on its own connection to the test bus; it keeps each call until told to answer.
class StandInManager {
public:
    // A connection apart from the one the code under test uses. It authenticates as a client and
    // registers with the bus, so it can own a name.
    explicit StandInManager(const std::string& address) {
        connection_ =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
        // Static, because the registration keeps this pointer for as long as the object is
        // registered; only method calls are handled.
        static const GDBusInterfaceVTable vtable = {&StandInManager::method_cb, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        // The registration keeps its own reference to the interface info, so the node can be
        // released now.
        g_dbus_node_info_unref(node);
    }
    ~StandInManager() {
        // A call still held is answered first, so its caller isn't left waiting when the
        // connection closes; replying consumes the invocation.
        if (held_) g_dbus_method_invocation_return_value(held_, nullptr);
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    // Synchronous, so by the time this returns the name is owned or released, and a request
    // started next finds it that way.
    void own_name(bool own) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            own ? "RequestName" : "ReleaseName",
            own ? g_variant_new("(su)", manager_name, 4u /* do not queue */) : g_variant_new("(s)", manager_name),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }

    // The name goes with the connection when the stand-in is gone.
    bool holding() const { return held_ != nullptr; }
    const std::vector<std::string>& uris() const { return uris_; }

    // Needs a held call; replying consumes the invocation, so held_ is cleared.
    void answer_ok() {
        g_dbus_method_invocation_return_value(held_, nullptr);
        held_ = nullptr;
    }
    void answer_error() {
        // The caller gets a D-Bus error, which the tests expect to end in opening the folder.
        g_dbus_method_invocation_return_dbus_error(held_, "org.freedesktop.DBus.Error.Failed", "cannot show it");
        held_ = nullptr;
    }

private:
    // Handles ShowItems: records its URIs, replacing those of any earlier call, and keeps the
    // invocation without replying, so the caller waits until answer_ok or answer_error.
    static void method_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInManager*>(data);
        self->uris_.clear();
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        // The "as" part comes back as a new iterator that must be freed. "&s" borrows strings from
        // parameters, so each is copied into uris_ before the callback returns.
        g_variant_get(parameters, "(as&s)", &iter, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(iter, "&s", &uri)) self->uris_.emplace_back(uri);
        g_variant_iter_free(iter);
        self->held_ = invocation;
    }

    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    // Non-null from when a call arrives until it is answered.
    GDBusMethodInvocation* held_ = nullptr;
    std::vector<std::string> uris_;
};

class ShowInFileManager : public ::testing::Test {
protected:
    // One private bus for the whole suite; bringing it up points the session bus address at it, so
    // the code under test connects there.
    static void SetUpTestSuite() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    static void TearDownTestSuite() {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    // Starts a request and records what becomes of it.
    void show(const std::string& file) {
        ShowFileHooks hooks;
        // The hooks only record, so each test can check afterwards whether the folder fallback ran
        // and whether the request finished.
        hooks.open_folder = [this](const std::string& uri) { folder_opened_ = uri; };
        hooks.finished = [this] { finished_ = true; };
        auto started = show_in_file_manager(file, hooks);
        ASSERT_TRUE(started) << started.error();
    }

    static GTestDBus* bus_;
    StandInManager manager_{g_test_dbus_get_bus_address(bus_)};
    std::optional<std::string> folder_opened_;
    bool finished_ = false;
};

GTestDBus* ShowInFileManager::bus_ = nullptr;

TEST_F(ShowInFileManager, LeavesAtOnceAndTheManagerShowsTheFile) {
    manager_.own_name(true);
    show("/games/Plutonium/log.txt");
    // Nothing has been answered yet, and the call has already returned.
    EXPECT_FALSE(finished_);
    ASSERT_TRUE(run_until([&] { return manager_.holding(); }));
    EXPECT_EQ(manager_.uris(), std::vector<std::string>{"file:///games/Plutonium/log.txt"});
    EXPECT_FALSE(finished_);
    manager_.answer_ok();
    ASSERT_TRUE(run_until([&] { return finished_; }));
    // A successful answer finishes the request without opening the folder.
    EXPECT_FALSE(folder_opened_);
}

TEST_F(ShowInFileManager, AFailedCallOpensTheFolderInstead) {
    manager_.own_name(true);
    // The name holds a space; only the folder URI, the parent directory, is checked after the
    // error.
    show("/games/Plutonium/my file.txt");
    ASSERT_TRUE(run_until([&] { return manager_.holding(); }));
    manager_.answer_error();
    ASSERT_TRUE(run_until([&] { return finished_; }));
    EXPECT_EQ(folder_opened_, "file:///games/Plutonium");
}

TEST_F(ShowInFileManager, NoFileManagerOnTheBusOpensTheFolder) {
    show("/games/Plutonium/log.txt");
    ASSERT_TRUE(run_until([&] { return finished_; }));
    EXPECT_EQ(folder_opened_, "file:///games/Plutonium");
    EXPECT_FALSE(manager_.holding());
}

TEST_F(ShowInFileManager, ARelativePathIsRefusedBeforeAnythingStarts) {
    ShowFileHooks hooks;
    hooks.finished = [this] { finished_ = true; };
    // A relative path is refused at once, and the refusal shows in the return value.
    EXPECT_FALSE(show_in_file_manager("relative/log.txt", hooks));
    // Drains every pending source without blocking, so a finished hook queued by the refused call
    // would run before the check.
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_FALSE(finished_);
}

}  // namespace
}  // namespace zorvane::window
