// Reads two large documents with our reader and with nlohmann's parser on the same bytes and prints
// the best of a few runs: a feed of about 1 MiB whose one unknown member holds 100,000 keys, and a
// release record of about 64 MiB (the size in MiB may be given as the first argument).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "common/json.hpp"
#include "common/records_release.hpp"

namespace {

using namespace zorvane;

// Best wall time of `runs` calls, in milliseconds; false from f marks a failed reading.
double best_ms(int runs, const std::function<bool()>& f) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!f()) return -1;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

void row(const char* what, double ms, std::size_t bytes) {
    if (ms < 0) {
        std::printf("  %-46s failed\n", what);
        return;
    }
    std::printf("  %-46s %10.1f ms %8.1f MiB/s\n", what, ms, static_cast<double>(bytes) / (1 << 20) / (ms / 1000));
}

std::string wide_feed() {
    std::string text = R"({"schema":"zorvane-feed/1","updated":"2024-06-01T00:00:00Z","mods":{},"extra":{)";
    char key[32];
    for (int i = 0; i < 100'000; ++i) {
        std::snprintf(key, sizeof key, "%s\"k%05d\":%d", i == 0 ? "" : ",", i, i % 10);
        text += key;
    }
    return text + "}}";
}

std::string large_record(std::size_t mib) {
    std::string text = R"({"schema":"zorvane-release/1","id":"ruel","name":"Ruel","version":"1.2.3","slot":"main",)"
                       R"("fs_game":"mods/zm_ruel","published":"2024-06-01","files":[)";
    const std::string sha(64, 'a');
    char entry[512];
    for (std::size_t i = 0; text.size() < (mib << 20) - 512; ++i) {
        std::snprintf(entry, sizeof entry,
                      R"(%s{"path":"mods/zm_ruel/sound/part_%07zu.ff","size":%zu,"sha256":"%s","url":null,)"
                      R"("note":{"origin":"build","tags":["a","b"]}})",
                      i == 0 ? "" : ",", i, i * 4099 % 1000003, sha.c_str());
        text += entry;
    }
    return text + R"(],"total_size":1,"zip":{"url":"https://example.invalid/r.zip","size":1,"sha256":")" + sha +
           R"("},"changelog":{"summary":"s"}})";
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 64;

    const std::string feed = wide_feed();
    std::printf("feed with a 100,000-key unknown member, %zu bytes\n", feed.size());
    row("feed_from_json (member checked, not built)", best_ms(5, [&] { return feed_from_json(feed).has_value(); }),
        feed.size());
    row("parse_json_bytes (whole value built)", best_ms(5, [&] { return parse_json_bytes(feed).has_value(); }),
        feed.size());
    row("nlohmann::json::parse", best_ms(5, [&] { return !nlohmann::json::parse(feed).is_discarded(); }), feed.size());
    row("nlohmann::json::accept", best_ms(5, [&] { return nlohmann::json::accept(feed); }), feed.size());

    const std::string record = large_record(mib);
    std::printf("release record, %zu bytes\n", record.size());
    row("record_from_json", best_ms(3, [&] { return record_from_json(record).has_value(); }), record.size());
    row("parse_json_bytes (whole value built)", best_ms(3, [&] { return parse_json_bytes(record).has_value(); }),
        record.size());
    row("nlohmann::json::parse", best_ms(3, [&] { return !nlohmann::json::parse(record).is_discarded(); }),
        record.size());
    row("nlohmann::json::accept", best_ms(3, [&] { return nlohmann::json::accept(record); }), record.size());
    return 0;
}
