/*
 * Builds the single built-in Edition record once and hands out that same instance on every call.
 */
#include "common/edition.hpp"

#include "common/hosts.hpp"

namespace zorvane {

namespace {

std::string site_address(std::string_view path) {
    return "https://" + std::string(hosts::maker_site) + std::string(path);
}

}  // namespace

const Edition& built_in_edition() {
    // A function-local static so that other statics may refer to it safely during start-up.
    static const Edition edition{
        .id = "ruel",
        .name = "Embra of the Wakent",
        .summary = "The Embra of the Wakent mod for Plutonium T6 Zombies (TranZit).",
        .game = "t6zm",
        .slot = "vr_transit_morvil",
        .releases_page = site_address("/ruel/releases"),
        .download_page = site_address("/ruel/download"),
        .site = site_address("/ruel"),
        .zip_prefix = "ruel-",
        .file_base = "https://" + std::string(hosts::file_host) + "/t6/ruel-",
        .maps = {"tranzit"},
        .ready_hint =
            "at its Match Setup: press START MATCH when you're ready (round 1 also starts by itself "
            "when the timer runs out)",
    };
    return edition;
}

}  // namespace zorvane
