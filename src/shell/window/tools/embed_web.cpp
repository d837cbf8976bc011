// Build tool: turns the page folder into the program's asset table.
//
//   embed_web <web dir> <icon png> <out cpp> <out edition.json> <made-by path>
//
// Embeds the files the page loads, told by their kind (documents, scripts, style, fonts, pictures),
// and the fonts' licence; the rest of web/ (the pictures' sources, scripts that render them, notes)
// stays out. Writes edition.json (also served as "/edition.json"), the C++ source holding every asset,
// the CSP hash of every script and the icon, and fails when a file of the page refers to an asset
// that is not embedded, so a broken page never reaches a build.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_if_changed(const fs::path& path, const std::string& content) {
    std::error_code ec;
    if (fs::exists(path, ec) && read_file(path) == content) return;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string sha256(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return std::string(reinterpret_cast<char*>(digest), size);
}

std::string base64(const std::string& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string hex(const std::string& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The kinds of file the page loads, wherever they are in web/, so a new screen or picture is taken
// without naming it here.
const std::set<std::string> page_file_kinds = {".html", ".js", ".css", ".woff2", ".webp"};
// Served beside the fonts, though nothing links to it.
constexpr const char* font_licence_key = "/fonts/OFL.txt";

bool is_page_file(const std::string& key) {
    return key == font_licence_key || page_file_kinds.contains(fs::path(key).extension().string());
}

// Resolves a reference found in the file with key `from` ("/views/x.js") to an asset key, or "" when
// the reference is not to a file of the page (another origin, a data address, a fragment).
std::string resolve(const std::string& base_dir, std::string ref) {
    if (ref.empty() || ref[0] == '#' || ref.starts_with("//") || ref.find("${") != std::string::npos) return "";
    auto colon = ref.find(':');
    if (colon != std::string::npos && ref.find('/') > colon) return "";  // has a scheme
    ref = ref.substr(0, ref.find_first_of("?#"));
    if (ref.empty()) return "";
    fs::path joined = ref[0] == '/' ? fs::path(ref) : fs::path(base_dir) / ref;
    std::string key = joined.lexically_normal().generic_string();
    if (!key.starts_with("/")) key = "/" + key;
    return key;
}

struct Reference {
    std::string from;
    std::string text;
    std::string key;
};

std::vector<Reference> references(const std::string& key, const std::string& content) {
    static const std::regex html_attr(R"re(\b(?:src|href)\s*=\s*["']([^"']+)["'])re", std::regex::icase);
    static const std::regex js_import(R"re((?:^|[;\s}])(?:import|export)\b[^'";]*?\bfrom\s*["']([^"']+)["'])re");
    static const std::regex js_bare_import(R"re((?:^|[;\s])import\s*["']([^"']+)["'])re");
    static const std::regex js_dynamic_import(R"re(\bimport\(\s*["']([^"'`]+)["']\s*\))re");
    static const std::regex js_picture(
        R"re(["']((?:\./)?(?:[\w-]+/)*[\w.-]+\.(?:webp|png|jpe?g|gif|svg|woff2?))["'])re");
    static const std::regex css_url(R"re(url\(\s*["']?([^"')]+)["']?\s*\))re");

    std::string dir = fs::path(key).parent_path().generic_string();
    std::vector<Reference> found;
    auto collect = [&](const std::regex& pattern, const std::string& base, bool only_relative) {
        for (auto it = std::sregex_iterator(content.begin(), content.end(), pattern); it != std::sregex_iterator();
             ++it) {
            std::string text = (*it)[1].str();
            // A bare module name is no file of ours.
            if (only_relative && !(text.starts_with("./") || text.starts_with("../") || text.starts_with("/")))
                continue;
            std::string target = resolve(base, text);
            if (!target.empty()) found.push_back({key, text, target});
        }
    };
    if (key.ends_with(".html")) {
        collect(html_attr, dir, false);
    } else if (key.ends_with(".js")) {
        collect(js_import, dir, true);
        collect(js_bare_import, dir, true);
        collect(js_dynamic_import, dir, true);
        // Pictures and fonts named in script are used by the document, so they resolve from its folder.
        collect(js_picture, "/", false);
    } else if (key.ends_with(".css")) {
        collect(css_url, dir, false);
    }
    return found;
}

std::string cpp_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void bytes_array(std::ostringstream& out, const std::string& name, const std::string& data) {
    out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 24 == 0) out << "\n";
        out << static_cast<unsigned>(static_cast<unsigned char>(data[i])) << ",";
    }
    if (data.empty()) out << "0";
    out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: embed_web <web dir> <icon png> <out cpp> <out edition.json> <made-by path>\n";
        return 2;
    }
    try {
        fs::path web_dir = argv[1];
        fs::path icon = argv[2];
        fs::path out_cpp = argv[3];
        fs::path out_edition = argv[4];
        std::string made_by = argv[5];

        std::map<std::string, std::string> assets;  // key -> content, sorted
        std::set<std::string> left_out;             // files of web/ that are not the page's
        for (auto it = fs::recursive_directory_iterator(web_dir); it != fs::recursive_directory_iterator(); ++it) {
            std::string name = it->path().filename().string();
            bool skip =
                name.starts_with(".") || name == "node_modules" || name == "CMakeLists.txt" || name.ends_with("~");
            if (skip) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file()) continue;
            std::string key = "/" + fs::relative(it->path(), web_dir).generic_string();
            if (key == "/edition.json") continue;  // made below
            if (!is_page_file(key)) {
                left_out.insert(key);
                continue;
            }
            assets[key] = read_file(it->path());
        }
        if (!assets.contains("/index.html")) throw std::runtime_error("the page has no index.html");

        std::vector<std::string> missing;
        for (const auto& [key, content] : assets)
            for (const Reference& ref : references(key, content))
                if (!assets.contains(ref.key) && ref.key != "/edition.json")
                    missing.push_back(
                        ref.from + " refers to " + ref.text + " (" + ref.key + "), which is " +
                        (left_out.contains(ref.key) ? "not a kind of file the page embeds" : "not in web/"));
        if (!missing.empty()) {
            for (const std::string& line : missing) std::cerr << "embed_web: " << line << "\n";
            return 1;
        }

        // Fingerprint of the page's sources: every key and its content, in key order.
        std::string fingerprint_input;
        for (const auto& [key, content] : assets)
            fingerprint_input += key + '\0' + std::to_string(content.size()) + '\0' + content;

        // The screens are the modules the screen list loads; "imported" are the modules of views/ that
        // screens import.
        std::set<std::string> views, imported;
        if (auto registry = assets.find("/views/registry.js"); registry != assets.end()) {
            static const std::regex loader(R"re(\bimport\(\s*["'`]([^"'`$]+)["'`]\s*\))re");
            const std::string& text = registry->second;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), loader); it != std::sregex_iterator(); ++it) {
                std::string key = resolve("/views", (*it)[1].str());
                if (assets.contains(key)) views.insert(key.substr(7));
            }
        }
        for (const std::string& view : views)
            for (const Reference& ref : references("/views/" + view, assets["/views/" + view]))
                if (ref.key.starts_with("/views/") && ref.key.ends_with(".js") && !views.contains(ref.key.substr(7)))
                    imported.insert(ref.key.substr(7));

        nlohmann::ordered_json edition;
        edition["edition"] = "public";
        edition["made_by"] = made_by;
        edition["ui_source_fp"] = hex(sha256(fingerprint_input));
        edition["views"] = std::vector<std::string>(views.begin(), views.end());
        edition["imported"] = std::vector<std::string>(imported.begin(), imported.end());
        std::string edition_text = edition.dump(2) + "\n";
        assets["/edition.json"] = edition_text;
        write_if_changed(out_edition, edition_text);

        std::ostringstream out;
        out << "// Generated by embed_web from web/. Do not edit.\n"
               "#include \"page/assets.hpp\"\n\nnamespace zorvane::page {\nnamespace {\n\n";
        std::size_t index = 0;
        for (const auto& [key, content] : assets) bytes_array(out, "asset" + std::to_string(index++), content);
        bytes_array(out, "icon_png", read_file(icon));
        out << "\nconstexpr Asset assets[] = {\n";
        index = 0;
        for (const auto& [key, content] : assets) {
            out << "    {" << cpp_string(key) << ", {asset" << index << ", " << content.size() << "}},\n";
            ++index;
        }
        out << "};\n\nconstexpr std::string_view hashes[] = {\n";
        std::size_t scripts = 0;
        for (const auto& [key, content] : assets) {
            if (!key.ends_with(".js")) continue;
            out << "    \"'sha256-" << base64(sha256(content)) << "'\",\n";
            ++scripts;
        }
        if (scripts == 0) out << "    \"\",\n";
        out << "};\n\n}  // namespace\n\n"
               "std::span<const Asset> embedded_assets() { return assets; }\n"
               "std::span<const std::string_view> embedded_script_hashes() { return std::span(hashes, "
            << scripts << "); }\n"
            << "std::span<const std::uint8_t> embedded_icon_png() { return icon_png; }\n\n}  // namespace "
               "zorvane::page\n";
        write_if_changed(out_cpp, out.str());
    } catch (const std::exception& e) {
        std::cerr << "embed_web: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
