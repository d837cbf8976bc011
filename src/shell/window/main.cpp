// The executable: the GTK window around the command layer.
#include <cstdlib>

#include "gtk_frontend.hpp"

int main() {
    zorvane::window::GtkFrontend frontend;
    frontend.make_config();
    auto ran = frontend.run([](zorvane::shell::Shell& shell, zorvane::shell::CallId id, const std::string& name,
                               const zorvane::Json&) {
        shell.answer(id, zorvane::shell::Reply::error_text("Command " + name + " not found"));
    });
    std::_Exit(ran ? *ran : 0);
}
