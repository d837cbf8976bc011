// The executable: the GTK window around the command layer.
#include "gtk_frontend.hpp"
#include "platform/process.hpp"
#include "shell/app_main.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <glib-unix.h>

#include <csignal>
#endif

int main(int argc, char** argv) {
    zorvane::window::GtkFrontend frontend;
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer build stopped by SIGTERM (as the road stops it) closes its window as the player
    // would, so it ends through end_process and its leak check rather than dying unchecked.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer window) -> gboolean {
            static_cast<zorvane::window::GtkFrontend*>(window)->close_window();
            return G_SOURCE_CONTINUE;
        },
        &frontend);
#endif
    int code = zorvane::shell::app_main(argc, argv, frontend);
    // Jobs may still run: end without static destructors.
    zorvane::platform::end_process(code);
}
