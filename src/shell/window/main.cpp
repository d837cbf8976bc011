// The executable: the GTK window around the command layer.
#include "gtk_frontend.hpp"
#include "platform/process.hpp"
#include "shell/app_main.hpp"

int main(int argc, char** argv) {
    zorvane::window::GtkFrontend frontend;
    int code = zorvane::shell::app_main(argc, argv, frontend);
    // Jobs may still run: end without static destructors.
    zorvane::platform::end_process(code);
}
