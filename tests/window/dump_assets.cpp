// dump_assets: writes the compiled-in page as files, for page tests that serve it themselves.
//
//   build/tests/dump_assets <outdir>
//
// Writes:
//   <outdir>/page/<key>     every asset of the table ("/index.html" -> <outdir>/page/index.html,
//                           "/views/library.js" -> <outdir>/page/views/library.js, also edition.json)
//   <outdir>/headers.json   {"<key>": {"Content-Type": ..., "Content-Security-Policy": ...}, ...}
//                           the headers the window answers each asset with; only HTML has the policy
//   <outdir>/policy.txt     the Content-Security-Policy of HTML answers, one line
// A server that stands in for the window should answer a path the way the window does: drop one
// trailing "/", decode percent escapes, drop the leading "/", "" means index.html; try the key, then
// key + ".html", then key + "/index.html", and answer "/index.html" for anything else.
// Exit code 0 on success, 1 when a file cannot be written, 2 on wrong usage.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "page/config.hpp"
#include "page/serve.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: dump_assets <outdir>\n";
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    const auto config = zorvane::page::build_window_configuration();
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    std::string policy;
    try {
        for (const auto& asset : config.assets.all()) {
            auto response = zorvane::page::serve(config, asset.key);
            fs::path file = out / "page" / fs::path(std::string(asset.key.substr(1)));
            fs::create_directories(file.parent_path());
            std::ofstream stream(file, std::ios::binary | std::ios::trunc);
            stream.write(reinterpret_cast<const char*>(asset.bytes.data()),
                         static_cast<std::streamsize>(asset.bytes.size()));
            if (!stream.flush()) throw std::runtime_error("cannot write " + file.string());
            nlohmann::ordered_json entry;
            entry["Content-Type"] = response.content_type;
            if (response.policy) {
                entry["Content-Security-Policy"] = *response.policy;
                policy = *response.policy;
            }
            headers[std::string(asset.key)] = entry;
        }
        std::ofstream(out / "headers.json", std::ios::trunc) << headers.dump(2) << "\n";
        std::ofstream policy_file(out / "policy.txt", std::ios::trunc);
        policy_file << policy << "\n";
        if (!policy_file.flush()) throw std::runtime_error("cannot write policy.txt");
    } catch (const std::exception& e) {
        std::cerr << "dump_assets: " << e.what() << "\n";
        return 1;
    }
    std::cout << "dump_assets: " << config.assets.all().size() << " assets written to " << out.string() << "\n";
    return 0;
}
