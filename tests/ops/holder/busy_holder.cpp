// A second copy of the program as far as the busy guard goes: takes the guard for an app folder and
// holds it until its standard input ends.
//   busy_holder <app folder> <what> [<stop label>]
// Prints "held" once it holds the guard, or "refused <error as JSON>"; after the release "released".
// While it holds the guard, the input line "spawn" starts `sleep 600` as the program starts a
// launcher, "spawn keep" the same keeping every descriptor; each prints "child <pid>".
#include <iostream>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "common/json.hpp"
#include "ops/busy_guard.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: busy_holder <app folder> <what> [<stop label>]\n";
        return 2;
    }
    zorvane::AppContext ctx;
    ctx.app_home = argv[1];
    ctx.plutonium_root = ctx.app_home / "Plutonium";
    std::optional<std::string> stop;
    if (argc > 3) stop = argv[3];

    auto guard = zorvane::busy_guard(ctx, argv[2], stop);
    if (!guard) {
        std::cout << "refused " << zorvane::to_json_compact(zorvane::app_error_to_json(guard.error())).value_or("")
                  << std::endl;
        return 0;
    }
    std::cout << "held" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.starts_with("spawn")) continue;
        zorvane::platform::SpawnOptions options;
        options.program = "sleep";
        options.args = {"600"};
        options.close_other_descriptors = line != "spawn keep";
        auto pid = zorvane::platform::spawn_process(options);
        std::cout << "child " << (pid ? *pid : -1) << std::endl;
    }
    zorvane::release_busy_guard(*guard);
    std::cout << "released" << std::endl;
    return 0;
}
