// Streams one large deflated entry out of a zip on a loopback server and prints the time taken and how much
// the resident size grew meanwhile: the reader should hold about one buffer, not the entry.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "net/http_agent.hpp"
#include "net/remote_zip.hpp"
#include "support/http_server.hpp"
#include "support/tls_server.hpp"
#include "support/zip_writer.hpp"

namespace {

// Resident size now, from /proc/self/statm.
long resident_kib() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The first two fields of statm are total and resident pages; a failed read leaves
        // resident at 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // This converts pages to KiB; with 4096-byte pages, each page is 4 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvane;
    const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
    std::string content(mib << 20, '\0');
    // Each byte value repeats for about four positions in a row (512 / 131 ≈ 3.9), so the content
    // is a pattern rather than noise.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 9);
    const std::string key = "mods/vr_transit_morvil/mod.ff";
    std::string zip = test::make_zip({test::ZipItem("ruel-0.1.4/files/" + key, content, true)});
    content.clear();
    // The source content is released before the measurement, so of the test data only the zip
    // stays in memory.
    content.shrink_to_fit();

    test::HttpTestServer server;
    server.body("/r.zip", zip);
    test::ScopedHttpSettings settings(test::fast_settings());
    const HttpAgent agent = make_http_agent(5);
    auto opened = remote_zip_open(agent, server.base() + "/r.zip", zip.size());
    if (!opened) {
        std::fprintf(stderr, "open: %s\n", opened.error().c_str());
        return 1;
    }
    // The baseline is taken after the zip is built and opened, so the growth counts only the
    // streaming.
    const long before = resident_kib();
    long most = before;
    std::uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    auto streamed = remote_zip_stream_entry(*opened, agent, key, std::uint64_t(mib) << 20,
                                            [&](std::span<const std::uint8_t> piece) {
                                                // The resident size is sampled only when the running
                                                // total crosses a 4 MiB boundary (bit 22 changes),
                                                // not on every piece.
                                                if ((bytes >> 22) != ((bytes + piece.size()) >> 22))
                                                    most = std::max(most, resident_kib());
                                                bytes += piece.size();
                                                // An empty expected tells the stream to go on.
                                                return std::expected<void, std::string>{};
                                            });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!streamed) {
        std::fprintf(stderr, "stream: %s\n", streamed.error().c_str());
        return 1;
    }
    std::printf(
        "entry %zu MiB (zip %zu bytes): %.2f s, %.0f MiB/s, resident size grew by at most %ld KiB while streaming\n",
        mib, zip.size(), seconds, static_cast<double>(bytes) / (1 << 20) / seconds, most - before);
    return 0;
}
