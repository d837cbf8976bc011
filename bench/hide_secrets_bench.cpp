// Times the hiding of secrets in one log line of each shape below, at doubling sizes up to the
// largest (1 MiB by default), and a whole log of that size read, hidden and added to a zip as the
// support zip does. Hiding should take time in proportion to the size, whatever the line holds:
// each doubling about doubles the time, and no shape takes many times as long as plain letters.
// A shape that takes over 10 s is not run at the next size. Usage:
//   bench_hide_secrets [largest KiB=1024]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "doctor/support_zip.hpp"
#include "doctor/zip_writer.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace zorvane;

// The login token the runs with a login value hide; shapes below repeat parts of it.
const std::string login = "eyJhbGciOiJIUzI1NiJ9.cGxheWVy/c2ln+bmF0dXJl=";

struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> make;  // a text of about that many bytes
    bool with_login = false;
};

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

auto of(std::string_view piece) {
    return [piece](std::size_t bytes) { return repeated(piece, bytes); };
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t largest = (argc > 1 ? std::stoul(argv[1]) : 1024) << 10;
    const std::vector<Shape> shapes = {
        {"a", of("a")},
        {"@", of("@")},
        {"%40", of("%40")},
        {"a@", of("a@")},
        {"a%40", of("a%40")},
        {"@a.", of("@a.")},
        {"x@y.z ", of("x@y.z ")},
        {".", of(".")},
        {"-", of("-")},
        {"=", of("=")},
        {":", of(":")},
        {"%", of("%")},
        {"%2", of("%2")},
        {"\\", of("\\")},
        {"\\u00", of("\\u00")},
        {"\\u0041", of("\\u0041")},
        {"password", of("password")},
        {"passwor", of("passwor")},
        {"password:\\n", of("password:\n")},
        {"\\n", of("\n")},
        {"session_", of("session_")},
        {"a...a:", [](std::size_t bytes) { return std::string(bytes, 'a') + ":"; }},
        {"a (login)", of("a"), true},
        {"login prefix", of(std::string_view(login).substr(0, login.size() - 1)), true},
        {"login prefix \\/", of("eyJhbGciOiJIUzI1NiJ9.cGxheWVy\\/c2ln%2B"), true},
        {"e (login)", of("e"), true},
    };

    std::printf("%-18s", "shape");
    for (std::size_t size = largest >> 2; size <= largest; size <<= 1) std::printf(" %10zu KiB", size >> 10);
    std::printf("   times 'a'\n");
    double plain = 0;
    std::vector<std::string> too_slow;
    for (const auto& shape : shapes) {
        std::printf("%-18s", shape.name);
        bool skip = false;
        double last = 0;
        for (std::size_t size = largest >> 2; size <= largest; size <<= 1) {
            if (skip) {
                std::printf(" %14s", "skipped");
                continue;
            }
            const std::string text = shape.make(size);
            const std::vector<std::string> values = shape.with_login ? std::vector{login} : std::vector<std::string>{};
            // The best of three runs, or one that took over a second.
            last = 0;
            for (int run = 0; run < 3 && (run == 0 || last < 1); ++run) {
                const auto start = std::chrono::steady_clock::now();
                const std::string hidden = hide_secrets(text, values);
                const double took = seconds_since(start);
                last = run == 0 ? took : std::min(last, took);
            }
            std::printf(" %12.1f ms", last * 1000);
            std::fflush(stdout);
            skip = last > 10;
        }
        if (plain == 0) plain = last;
        if (skip) {
            too_slow.push_back(shape.name);
            std::printf("   (over 10 s)\n");
        } else {
            std::printf("   %8.1f\n", last / plain);
        }
    }

    // One log of the largest size as the support zip takes it: read, hidden and deflated into a zip.
    test::TempDir dir;
    std::printf("\none %zu KiB log read, hidden and zipped:\n", largest >> 10);
    for (const char* piece : {"a", "@", "%40"}) {
        if (std::find(too_slow.begin(), too_slow.end(), piece) != too_slow.end()) {
            std::printf("%-18s %14s\n", piece, "skipped");
            continue;
        }
        const auto log = dir / "console_zm.log";
        // Exactly the size, so that a log of the largest size the zip keeps is kept whole.
        std::string text = repeated(piece, largest);
        text.resize(largest - 1);
        test::write_text(log, text + "\n");
        const auto start = std::chrono::steady_clock::now();
        auto tail = log_tail(log);
        auto writer = zip_create(dir / (std::to_string(piece[0]) + ".zip"));
        if (!tail || !writer) return 1;
        if (!zip_add_file(*writer, "game-console-main.log", hide_secrets(*tail, {login}))) return 1;
        if (!zip_finish(std::move(*writer))) return 1;
        std::printf("%-18s %12.1f ms\n", piece, seconds_since(start) * 1000);
    }
}
