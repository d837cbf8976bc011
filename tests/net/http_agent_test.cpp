/*
 * Drives the HTTP agent against loopback servers and checks what it sends, what it returns and
 * what it refuses. The TlsAgent fixture maps the two known hosts onto one local TLS server with a
 * fixed certificate, and the plain-http tests install fast settings instead. Each test builds an
 * agent with make_http_agent or with explicit HttpSettings and calls get or get_capped. It then
 * checks the head, body, error status and text, and the server's request log and connection count.
 * make_http_agent takes the ScopedHttpSettings in force when it is called, so a narrower scope
 * declared later in a test overrides the fixture's. Timeout tests step a SteppingClock rather than
 * waiting out real seconds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "net/http_agent.hpp"
#include "common/hosts.hpp"
#include "support/http_server.hpp"
#include "support/raw_responder.hpp"
#include "support/stepping_clock.hpp"
#include "support/tls_server.hpp"

namespace zorvane {
namespace {

using test::HttpTestServer;
using test::RawResponder;

// Copied into std::string so they can be joined into URLs and handed to the settings as host
// names.
const std::string site = std::string(hosts::maker_site);
const std::string file_host = std::string(hosts::file_host);

// Members are built in declaration order, so server exists and has a port before the settings that
// point both host names at it are made.
class TlsAgent : public ::testing::Test {
protected:
    HttpTestServer server{test::fixed_hosts_certificate()};
    test::ScopedHttpSettings settings{
        test::loopback_tls_settings({site, file_host}, server.port(), test::fixed_hosts_certificate())};
    // Every fixture request goes to file_host; site is used only where a test crosses from one
    // host to the other.
    std::string at(const std::string& path) const { return "https://" + file_host + path; }
};

TEST_F(TlsAgent, SendsUserAgentAndRangeAndReadsBody) {
    server.body("/z", "0123456789");
    // The pair is an inclusive byte range: {2, 5} is sent as bytes=2-5 and brings back the four
    // bytes 2345 with status 206; the cap of 100 never comes into play.
    auto got = make_http_agent(5).get_capped(HttpRequest{at("/z"), std::pair{2ull, 5ull}}, 100);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->head.status, 206);
    EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), "2345");
    auto log = server.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].user_agent, "ruel-app/0.1.0");
    EXPECT_EQ(log[0].range, "bytes=2-5");
}

// Each request of an agent, on any thread, goes over the connection an earlier one left open, so a release's
// files cost one TLS handshake; another agent keeps its own.
TEST_F(TlsAgent, RequestsOfOneAgentShareItsConnections) {
    server.body("/z", "0123456789");
    // Bytes 0-3 make a four-byte answer, so any other size counts as a failed fetch.
    auto fetch = [&](const HttpAgent& agent) {
        auto got = agent.get_capped(HttpRequest{at("/z"), std::pair{0ull, 3ull}}, 100);
        return got && got->bytes.size() == 4;
    };
    const HttpAgent agent = make_http_agent(5);
    EXPECT_TRUE(fetch(agent));
    EXPECT_TRUE(fetch(agent));
    // The thread is joined before the count is read, so its request has ended by then.
    std::thread([&] { EXPECT_TRUE(fetch(agent)); }).join();
    // Three requests, one from another thread, and still one connection.
    EXPECT_EQ(server.connections(), 1);
    // A fresh agent does not reuse the first agent's connection, so the count rises to two.
    EXPECT_TRUE(fetch(make_http_agent(5)));
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(TlsAgent, ErrorStatusesCarryTheStatus) {
    for (int code : {403, 404, 410, 500}) {
        // Re-registering the same path each pass replaces its status, so one path serves every
        // code in turn.
        server.status("/s", code);
        auto got = make_http_agent(5).get_capped(HttpRequest{at("/s"), std::nullopt}, 100);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().status, code);
        // A failing status comes back as an error holding the code, with text of the form "<url>:
        // status code <n>".
        EXPECT_EQ(got.error().text, at("/s") + ": status code " + std::to_string(code));
    }
}

TEST_F(TlsAgent, FollowsRedirectsUpToTheLimit) {
    server.body("/end", "done");
    // A five-hop chain fits the limit of 5 passed to make_http_agent; a six-hop chain does not.
    server.redirect_chain("/five", 5, "/end");
    server.redirect_chain("/six", 6, "/end");
    // The relative target "b" resolves against /rel/a to /rel/b, which then moves to the other
    // mapped host.
    server.redirect("/rel/a", "b");
    server.redirect("/rel/b", "https://" + site + "/end");
    const HttpAgent agent = make_http_agent(5);

    auto five = agent.get_capped(HttpRequest{at("/five"), std::nullopt}, 100);
    ASSERT_TRUE(five) << five.error().text;
    EXPECT_EQ(std::string(five->bytes.begin(), five->bytes.end()), "done");
    // head.url reports where the chain ended, not the address asked for.
    EXPECT_EQ(five->head.url, at("/end"));

    auto six = agent.get_capped(HttpRequest{at("/six"), std::nullopt}, 100);
    ASSERT_FALSE(six);
    // Running out of redirects is not an HTTP status, so the error carries none.
    EXPECT_FALSE(six.error().status);
    EXPECT_NE(six.error().text.find("too many redirects"), std::string::npos);

    auto rel = agent.get_capped(HttpRequest{at("/rel/a"), std::nullopt}, 100);
    ASSERT_TRUE(rel) << rel.error().text;
    EXPECT_EQ(rel->head.url, "https://" + site + "/end");
}

TEST_F(TlsAgent, WithoutRedirectsTheRedirectIsTheAnswer) {
    server.redirect("/ruel/download", "/ruel/download/ruel-0.1.4.zip?x=1");
    bool body_read = false;
    // With a redirect limit of 0, the 302 itself is the answer; the head callback returns false
    // and the body callback is never reached.
    auto got = make_http_agent(0).get(
        HttpRequest{"https://" + site + "/ruel/download", std::nullopt}, [](const HttpHead&) { return false; },
        [&](std::span<const std::uint8_t>) { return body_read = true; });
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->head.status, 302);
    EXPECT_EQ(got->head.header("LOCATION"), "/ruel/download/ruel-0.1.4.zip?x=1");
    EXPECT_FALSE(body_read);
}

TEST_F(TlsAgent, NeverRedirectsToPlainHttp) {
    HttpTestServer plain;
    plain.body("/x", "plain");
    // The https server points at the plain server's own address, so a followed redirect would show
    // up in plain's log.
    server.redirect("/down", plain.base() + "/x");
    auto got = make_http_agent(5).get_capped(HttpRequest{at("/down"), std::nullopt}, 100);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text.find("isn't https"), std::string::npos) << got.error().text;
    EXPECT_TRUE(plain.log().empty());
}

TEST_F(TlsAgent, UntrustedCertificateIsNoAnswer) {
    // The new scope names a certificate other than the fixed one the server presents, so the
    // handshake fails.
    test::ScopedHttpSettings other(
        test::loopback_tls_settings({file_host}, server.port(), test::make_test_certificate({file_host})));
    server.body("/z", "x");
    auto got = make_http_agent(5).get_capped(HttpRequest{at("/z"), std::nullopt}, 100);
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().status);
    // The empty log shows the failure came before any request reached the server.
    EXPECT_TRUE(server.log().empty());
}

TEST(HttpAgent, PlainHttpOnlyForTheLoopbackTestForm) {
    test::ScopedHttpSettings settings(test::fast_settings());
    HttpTestServer plain;
    plain.body("/f", "ok");
    const HttpAgent agent = make_http_agent(5);
    // Only plain.base(), the loopback test form, may use plain http.
    auto ok = agent.get_capped(HttpRequest{plain.base() + "/f", std::nullopt}, 10);
    ASSERT_TRUE(ok) << ok.error().text;
    // The same server by name, or on another loopback address, is not the test form.
    for (std::string url : {"http://localhost:" + std::to_string(plain.port()) + "/f",
                            "http://127.0.0.2:" + std::to_string(plain.port()) + "/f", "http://" + file_host + "/f"}) {
        auto refused = agent.get_capped(HttpRequest{url, std::nullopt}, 10);
        ASSERT_FALSE(refused) << url;
        EXPECT_NE(refused.error().text.find("only uses https"), std::string::npos);
    }
    // One logged request means the three refused URLs never left the agent.
    EXPECT_EQ(plain.log().size(), 1u);
}

TEST(HttpAgent, IgnoresProxiesNamedByTheEnvironment) {
    test::ScopedHttpSettings settings(test::fast_settings());
    HttpTestServer plain;
    plain.body("/f", "ok");
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
        ::setenv(name, "http://127.0.0.1:1", 1);
    }
    auto got = make_http_agent(5).get_capped(HttpRequest{plain.base() + "/f", std::nullopt}, 10);
    // Unset before the assertion so an early return from ASSERT_TRUE cannot leave them set for
    // later tests.
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    ASSERT_TRUE(got) << got.error().text;
}

TEST(HttpAgent, CapIsToldApartFromABrokenRead) {
    test::ScopedHttpSettings settings(test::fast_settings());
    HttpTestServer plain;
    plain.body("/ten", std::string(10, 'a'));
    const HttpAgent agent = make_http_agent(5);

    // A cap equal to the body's length is not over it: all 10 bytes arrive with over false.
    auto exact = agent.get_capped(HttpRequest{plain.base() + "/ten", std::nullopt}, 10);
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->over);
    EXPECT_EQ(exact->bytes.size(), 10u);

    // A cap of 9 keeps the first 9 bytes and marks over, which is a limit reached rather than a
    // broken read.
    auto over = agent.get_capped(HttpRequest{plain.base() + "/ten", std::nullopt}, 9);
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->over);
    EXPECT_FALSE(over->broken);
    EXPECT_EQ(over->bytes.size(), 9u);

    RawResponder raw([](const test::RawRequest& req, test::RawConnection& conn) {
        // The answer announces 100 bytes and sends 50, so the read breaks short of the cap.
        if (req.path == "/cut") conn.send(RawResponder::answer(200, {}, std::string(50, 'b'), 100));
    });
    auto cut = agent.get_capped(HttpRequest{raw.base() + "/cut", std::nullopt}, 1000);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->broken);
    EXPECT_FALSE(cut->over);
}

// A callback's exception never unwinds through libcurl: it reaches the caller once the transfer has
// ended, and the handle goes back to the pool fit for the agent's next request.
TEST(HttpAgent, CallbackExceptionReachesTheCallerAndTheNextRequestWorks) {
    test::ScopedHttpSettings settings(test::fast_settings());
    HttpTestServer plain;
    plain.body("/f", std::string(100'000, 'a'));
    const HttpAgent agent = make_http_agent(5);
    const HttpRequest request{plain.base() + "/f", std::nullopt};
    struct Thrown {};
    // An empty function in either callback slot means that step has no callback.
    EXPECT_THROW(agent.get(request, [](const HttpHead&) -> bool { throw Thrown{}; }, {}), Thrown);
    EXPECT_THROW(agent.get(request, {}, [](std::span<const std::uint8_t>) -> bool { throw Thrown{}; }), Thrown);
    // The same agent then completes a full 100,000-byte fetch, showing the failed transfers left
    // nothing behind.
    auto after = agent.get_capped(request, 200'000);
    ASSERT_TRUE(after) << after.error().text;
    EXPECT_EQ(after->bytes.size(), 100'000u);
}

TEST(HttpAgent, TimeOutsAreMeasuredByThePlatformClock) {
    test::SteppingClock clock(std::chrono::seconds(30));
    // Time moves only once the server has said what it will say.
    RawResponder raw([&](const test::RawRequest& req, test::RawConnection& conn) {
        if (req.path == "/stall") conn.send(RawResponder::answer(200, {}, std::string(50, 'b'), 100));
        // Starting the clock only after sending keeps the connect and the first bytes within their
        // limits.
        clock.start();
        conn.stall();
    });
    const HttpAgent agent(5, HttpSettings{});  // the program's own 20 s and 90 s

    // Waits for each byte, as for a file download (a small answer's limit in all is tested below).
    std::size_t received = 0;
    auto stall = agent.get(HttpRequest{raw.base() + "/stall", std::nullopt}, {}, [&](std::span<const std::uint8_t> b) {
        received += b.size();
        return true;
    });
    ASSERT_TRUE(stall) << stall.error().text;
    // The head arrived, so this is a success whose broken field names the timeout, after all 50
    // sent bytes reached the callback.
    EXPECT_EQ(stall->broken, raw.base() + "/stall: timed out waiting for the rest of the answer");
    EXPECT_EQ(received, 50u);

    // Stopped so the next request starts unhurried; the handler starts the clock again after
    // sending nothing for /silent.
    clock.stop();
    auto silent = agent.get(HttpRequest{raw.base() + "/silent", std::nullopt}, {}, {});
    ASSERT_FALSE(silent);
    EXPECT_FALSE(silent.error().status);
    EXPECT_EQ(silent.error().text, raw.base() + "/silent: timed out waiting for an answer");

    // The server never answers the TLS handshake, so the request never goes out.
    HttpSettings tls = test::loopback_tls_settings({file_host}, raw.port(), test::fixed_hosts_certificate());
    // loopback_tls_settings brings its own timeouts, so the program's defaults are put back to
    // test those.
    tls.connect_timeout = HttpSettings{}.connect_timeout;
    tls.read_timeout = HttpSettings{}.read_timeout;
    // The raw server never reads the handshake as a request, so its handler cannot start the clock
    // and the test does.
    clock.start();
    auto handshake = HttpAgent(5, tls).get_capped(HttpRequest{"https://" + file_host + "/x", std::nullopt}, 10);
    ASSERT_FALSE(handshake);
    EXPECT_EQ(handshake.error().text, "https://" + file_host + "/x: timed out connecting");
}

// A small answer trickled a byte a second ends once 90 s have passed in all, before or after its head;
// a file download only waits for each byte, and runs as long as the bytes keep coming.
TEST(HttpAgent, SmallAnswersEndWithinTheAnswerLimit) {
    // One stepped second per paced byte, running from the start, so the 292-byte body takes 292
    // stepped seconds.
    test::SteppingClock clock(std::chrono::seconds(1), test::SteppingClock::Start::now);
    const std::string body(292, 'f');
    RawResponder raw([&](const test::RawRequest& req, test::RawConnection& conn) {
        // A head longer than 90 bytes, so that its last byte comes after the limit.
        const std::string answer = RawResponder::answer(200, {"X-Note: " + std::string(100, 'n')}, body);
        const std::string head = answer.substr(0, answer.size() - body.size());
        // For /slow-head the head is paced too, so the 90 s limit passes before the head is
        // complete.
        if (req.path == "/slow-head") return test::send_paced(conn, clock, answer);
        // Every other path gets its head at once, and only the body is paced.
        conn.send(head);
        test::send_paced(conn, clock, body);
    });
    const HttpAgent agent(5, HttpSettings{});  // the program's own limits

    // get_capped is held to the 90 s limit in all: it returns what arrived in time and marks the
    // answer broken.
    auto feed = agent.get_capped(HttpRequest{raw.base() + "/feed", std::nullopt}, 65'536);
    ASSERT_TRUE(feed) << feed.error().text;
    EXPECT_EQ(feed->broken, raw.base() + "/feed: the answer took longer than 90 s");
    EXPECT_LT(feed->bytes.size(), body.size());

    // AnswerTime::whole puts a plain get under the same limit; the head never finished, so this is
    // an error with no status.
    auto head = agent.get(HttpRequest{raw.base() + "/slow-head", std::nullopt}, {}, {}, AnswerTime::whole);
    ASSERT_FALSE(head);
    EXPECT_FALSE(head.error().status);
    EXPECT_EQ(head.error().text, raw.base() + "/slow-head: no answer came within 90 s");

    std::string received;
    // A get with a body callback and no AnswerTime waits only for each byte, so all 292 bytes
    // arrive.
    auto file =
        agent.get(HttpRequest{raw.base() + "/file", std::nullopt}, {}, [&](std::span<const std::uint8_t> piece) {
            received.append(piece.begin(), piece.end());
            return true;
        });
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_FALSE(file->broken) << *file->broken;
    EXPECT_EQ(received, body);
}

TEST(HttpAgent, NoServerIsNoAnswer) {
    test::ScopedHttpSettings settings(test::fast_settings());
    // Nothing listens on port 1 of loopback.
    auto got = make_http_agent(5).get_capped(HttpRequest{"http://127.0.0.1:1/x", std::nullopt}, 10);
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().status);
    // rfind at position 0 tests a prefix: the text starts with the URL and ": ", whatever the
    // system's own reason.
    EXPECT_EQ(got.error().text.rfind("http://127.0.0.1:1/x: ", 0), 0u);
}

}  // namespace
}  // namespace zorvane
