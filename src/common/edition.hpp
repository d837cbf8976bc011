#pragma once
// The built-in mod's constant data: the one source of its name, folder, addresses and release file names.
#include <string>
#include <vector>

namespace zorvane {

struct Edition {
    std::string id;
    std::string name;
    std::string summary;
    std::string game;
    std::string slot;           // the mod's folder name under storage/t6/mods
    std::string releases_page;  // https address
    std::string download_page;  // https address; its redirect names the newest release zip
    std::string site;           // https address
    std::string zip_prefix;     // release zips are named prefix, version, ".zip"
    std::string file_base;      // a version's record lies at file_base + version + "/release.json"
    std::vector<std::string> maps;
    std::string ready_hint;
};

// The one built-in mod. Lives for the whole process and never changes.
const Edition& built_in_edition();

}  // namespace zorvane
