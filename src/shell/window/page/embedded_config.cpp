/*
 * Binds the configuration to the generated asset table and script hashes.
 */
#include "config.hpp"

namespace zorvane::page {

WindowConfiguration build_window_configuration() {
    return make_configuration(embedded_assets(), embedded_script_hashes());
}

}  // namespace zorvane::page
