// The app feed: the signature check (fixtures signed with minisign, and a key made here), fetching
// with every status and size limit, validation and the held-back rule.
#include <gtest/gtest.h>

#include "selfupdate/app_feed.hpp"
#include "selfupdate/minisign.hpp"
#include "support/minisign_signer.hpp"
#include "support/stepping_clock.hpp"
#include "support/raw_responder.hpp"
#include "selfupdate_fixture.hpp"

namespace zorvane::test {
namespace {

// The fixtures are read from the source tree through ZORVANE_SOURCE_DIR, so the tests don't depend
// on the folder they run in.
const Path fixtures = Path(ZORVANE_SOURCE_DIR) / "tests/selfupdate/fixtures";

std::string fixture(const std::string& name) { return read_text(fixtures / name); }
// The key line of a minisign public key file.
std::string fixture_key() {
    // A minisign public key file holds an untrusted comment line and then the key line.
    const std::string text = fixture("minisign.pub");
    // Everything after the first newline is kept; with no newline, find gives npos, npos + 1 wraps
    // to 0, and the whole text is returned.
    return text.substr(text.find('\n') + 1);
}

// Each fixture signature is checked against the same feed bytes; nullopt means the signature
// checks, and any other value is the reason it doesn't.
TEST(FeedSignature, FixturesSignedWithMinisign) {
    const std::string feed = fixture("feed.json");
    ASSERT_FALSE(feed.empty());
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"feed.json.minisig", std::nullopt},
        {"feed.json.legacy.minisig",
         "the signature doesn't check (it is of the legacy kind, made over the data itself, which the app doesn't "
         "take)"},
        {"feed.json.otherkey.minisig", "the signature doesn't check (it was made with another key)"},
        {"feed.json.tampered.minisig", "the signature doesn't check (its trusted comment doesn't match it)"},
    };
    for (const auto& [name, reason] : cases)
        EXPECT_EQ(verify_feed_signature(fixture_key(), feed, fixture(name)), reason) << name;
    // The bytes as received are what is signed: the same JSON with other white space no longer checks.
    std::string respaced = feed;
    // The space goes right after the first '{', so the JSON still parses to the same value while
    // its bytes differ.
    respaced.insert(respaced.find('{') + 1, " ");
    EXPECT_EQ(verify_feed_signature(fixture_key(), respaced, fixture("feed.json.minisig")),
              "the signature doesn't check (the data doesn't match it)");
}

TEST(FeedSignature, KeyAndSignatureTextsAreReadExactly) {
    // A key made for this test signs the data here, so the reading rules can be probed without
    // fixture files.
    const TestSigningKey key;
    const std::string data = "{\"schema\":\"zorvane-app/1\"}";
    const std::string good = key.sign(data);
    // Spaces before the key and a newline after it are still accepted, so the key text is trimmed
    // before it is read.
    EXPECT_EQ(verify_feed_signature("  " + key.public_key_text() + "\n", data, good), std::nullopt);
    std::string crlf;
    // Every '\n' of the signature becomes "\r\n", and it still checks, so CRLF line ends are read
    // like LF ones.
    for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(verify_feed_signature(key.public_key_text(), data, crlf), std::nullopt);

    // Splits on '\n' without keeping a final empty piece: "a\nb\n" gives {"a", "b"}.
    auto lines = [&](const std::string& text) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < text.size()) {
            auto end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    };
    // By the reasons below, the four lines are the untrusted comment, the signature, the trusted
    // comment and the global signature, in that order.
    const auto part = lines(good);
    auto join = [](const std::vector<std::string>& l) {
        std::string out;
        for (const auto& s : l) out += s + "\n";
        return out;
    };
    // Copies the four lines, replaces line i and joins them again, so each case breaks exactly one
    // line.
    auto with_line = [&](std::size_t i, const std::string& text) {
        auto l = part;
        l[i] = text;
        return join(l);
    };
    const std::string key_text = key.public_key_text();
    // The first two keys are 55 and 57 characters long and fail the length rule; the third keeps
    // all 56 characters, so the length rule passes and the next rule gives its reason.
    const std::vector<std::pair<std::string, std::string>> unreadable_keys = {
        {key_text.substr(1), "the built-in key can't be read (it isn't the 56 base64 characters of a key)"},
        {key_text + "A", "the built-in key can't be read (it isn't the 56 base64 characters of a key)"},
        {"S" + key_text.substr(1), "the built-in key can't be read (it isn't an Ed25519 key)"},
    };
    for (const auto& [text, reason] : unreadable_keys)
        EXPECT_EQ(verify_feed_signature(text, data, good), reason) << text;

    // Every reason here comes back wrapped in "the signature can't be read (...)": a missing line,
    // comment lines swapped for a plain "comment:" line, a signature line of 99 or 101 characters,
    // a global signature line of 86, and a fifth line that isn't empty.
    const std::vector<std::pair<std::string, std::string>> unreadable_signatures = {
        {join({part[0], part[1], part[2]}), "it isn't four lines"},
        {with_line(0, "comment: x"), "its first line isn't an untrusted comment"},
        {with_line(2, "comment: x"), "its third line isn't a trusted comment"},
        {with_line(1, part[1].substr(0, 99)), "its signature line isn't 100 base64 characters"},
        {with_line(1, part[1] + "="), "its signature line isn't 100 base64 characters"},
        {with_line(3, part[3].substr(0, 86)), "its global signature line isn't 88 base64 characters"},
        {good + "trailing\n", "it isn't four lines"},
    };
    for (const auto& [text, reason] : unreadable_signatures) {
        EXPECT_EQ(verify_feed_signature(key_text, data, text), "the signature can't be read (" + reason + ")") << text;
    }
    // Empty lines after the fourth line don't count as extra lines, while a fifth line with text
    // does, as the last case above shows.
    EXPECT_EQ(verify_feed_signature(key_text, data, good + "\n\n"), std::nullopt);
}

// Serves the feed from a local test server; fetch passes the fixture's context and an optional
// key, and without a key the result is never marked signed.
class FeedFetch : public SelfUpdateTest {
protected:
    HttpTestServer server;
    std::string address() const { return server.base() + "/app/v1.json"; }
    std::string file_url() const { return server.base() + "/app/App-0.2.0.exe"; }
    // The only file entry is the windows-x86_64 one, and its address points back at this server
    // under /app/.
    Json files() const { return Json::object({{"windows-x86_64", app_file(file_url(), "program")}}); }
    Result<FetchedFeed> fetch(const std::optional<std::string>& key = std::nullopt) {
        return fetch_app_feed(ctx, address(), key);
    }
};

TEST_F(FeedFetch, StatusesAndLimits) {
    const std::string good = compact(app_feed("0.2.0", files()));
    std::string exactly = good;
    // Spaces are inserted before the closing brace, which keeps the JSON valid and brings the body
    // to exactly app_feed_limit bytes; the next case adds one more byte.
    exactly.insert(exactly.size() - 1, std::string(app_feed_limit - good.size(), ' '));
    ASSERT_EQ(exactly.size(), app_feed_limit);

    struct Case {
        std::function<void()> serve;
        // An empty code marks a fetch that must succeed; in_message is a part of the error message
        // that must be found.
        std::string code;  // empty: accepted
        std::string in_message;
    };
    // Each case gives /app/v1.json a new answer before the fetch, and they run in this order; 403,
    // 404 and 410 all read as not_found, while any other error status reads as server_error.
    const std::vector<Case> cases = {
        {[&] { server.body("/app/v1.json", exactly); }, "", ""},
        {[&] { server.body("/app/v1.json", exactly + " "); }, "invalid", "This one works as it is."},
        {[&] { server.redirect("/app/v1.json", "/app/v2.json", 301); }, "not_found", "This one works as it is."},
        {[&] { server.status("/app/v1.json", 403); }, "not_found", ""},
        {[&] { server.status("/app/v1.json", 404); }, "not_found", ""},
        {[&] { server.status("/app/v1.json", 410); }, "not_found", ""},
        {[&] { server.status("/app/v1.json", 500); }, "server_error", "(Zorvane answered with error 500)"},
        {[&] { server.status("/app/v1.json", 418); }, "server_error", "(Zorvane answered with error 418)"},
        {[&] { server.body("/app/v1.json", "not json"); }, "invalid", "Couldn't check for a newer app just now."},
        {[&] { server.body("/app/v1.json", R"({"schema":"zorvane-app/2","newest":null})"); }, "invalid", "too old"},
        {[&] { server.body("/app/v1.json", R"({"newest":null})"); }, "invalid", "too old"},
        {[&] { server.body("/app/v1.json", R"({"schema":"zorvane-app/1","newest":null})"); }, "invalid", "just now"},
        {[&] { server.body("/app/v1.json", compact(app_feed("v2", files()))); }, "invalid", "just now"},
    };
    for (const auto& c : cases) {
        c.serve();
        auto fetched = fetch();
        // An accepted feed fetched without a key is never marked signed.
        if (c.code.empty()) {
            ASSERT_TRUE(fetched) << fetched.error().message;
            EXPECT_EQ(fetched->newest.version, "0.2.0");
            EXPECT_FALSE(fetched->signed_);
            continue;
        }
        ASSERT_FALSE(fetched) << c.code;
        EXPECT_EQ(fetched.error().code, c.code);
        EXPECT_FALSE(fetched.error().refused);
        // An empty in_message is always found, since find("") returns 0, so those cases check only
        // the code.
        EXPECT_NE(fetched.error().message.find(c.in_message), std::string::npos) << fetched.error().message;
    }
    // The log is read once, after every case, and must hold one line for each kind of failure; the
    // size line names 65536 bytes.
    const std::string log = log_text();
    EXPECT_NE(log.find("self-update: the data file " + address() + " is over 65536 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("self-update: the data file " + address() + " answered 301"), std::string::npos);
    EXPECT_NE(log.find("self-update: reading the data file " + address() + " failed: "), std::string::npos);
    EXPECT_NE(log.find("self-update: " + address() + " is in the format \"zorvane-app/2\""), std::string::npos);
    EXPECT_NE(log.find("self-update: " + address() + ": the newest version \"v2\" isn't a version number"),
              std::string::npos);
}

TEST_F(FeedFetch, NoAnswerOrACutBodyIsOffline) {
    // Nothing listens on port 1 of the loopback address, so the connection fails and is reported
    // as offline, not as a server error.
    auto unreachable = fetch_app_feed(ctx, "http://127.0.0.1:1/app/v1.json", std::nullopt);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().code, "offline");
    EXPECT_NE(unreachable.error().message.find("Zorvane can't be reached"), std::string::npos);

    RawResponder raw([](const RawRequest&, RawConnection& conn) {
        // Only 50 body bytes are sent where the answer announces 100, so the body ends short and
        // also reads as offline.
        conn.send(RawResponder::answer(200, {}, std::string(50, 'b'), 100));
    });
    auto cut = fetch_app_feed(ctx, raw.base() + "/app/v1.json", std::nullopt);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().code, "offline");
    EXPECT_NE(cut.error().message.find("didn't download completely"), std::string::npos);
}

// A feed served a byte a second ends within 90 s, so the update lock it is read under is let go.
TEST_F(FeedFetch, TrickledFeedEndsWithinTheLimit) {
    const std::string feed = compact(app_feed("0.2.0", files()));
    // The clock steps one second at a time and sets the pace at which send_paced sends the body.
    SteppingClock clock(std::chrono::seconds(1), SteppingClock::Start::now);
    RawResponder raw([&](const RawRequest&, RawConnection& conn) {
        const std::string answer = RawResponder::answer(200, {}, feed);
        // The status line and headers go out at once; only the feed body is paced, one byte per
        // step.
        conn.send(answer.substr(0, answer.size() - feed.size()));
        send_paced(conn, clock, feed);
    });
    const std::string address = raw.base() + "/app/v1.json";
    auto got = fetch_app_feed(ctx, address, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "offline");
    // A fetch stopped by the 90 s limit gets the same message as a cut body.
    EXPECT_EQ(got.error().message,
              "Couldn't check for a newer app just now (the check didn't download completely). Try again later.");
    EXPECT_NE(log_text().find("self-update: reading the data file " + address + " stopped: " + address +
                              ": the answer took longer than 90 s"),
              std::string::npos)
        << log_text();
}

TEST_F(FeedFetch, AddressOffTheFileHostIsRefusedUnsent) {
    // The three addresses are another host, another loopback address and the right server with a
    // path outside /app/; each is refused before any request is made.
    for (const std::string& bad : std::vector<std::string>{
             "https://example.com/app/v1.json", "http://127.0.0.2:80/app/v1.json", server.base() + "/feed/v1.json"}) {
        auto fetched = fetch_app_feed(ctx, bad, std::nullopt);
        ASSERT_FALSE(fetched) << bad;
        EXPECT_EQ(fetched.error().code, "wrong_host");
        EXPECT_TRUE(fetched.error().refused);
        EXPECT_EQ(fetched.error().fix, "Nothing to do: the app reads its own versions only from Zorvane.");
    }
    // An empty server log shows that no refused address led to a request.
    EXPECT_TRUE(server.log().empty());
}

TEST_F(FeedFetch, WithAKeyTheSignatureDecides) {
    const TestSigningKey key;
    const std::string feed = compact(app_feed("0.2.0", files()));
    server.body("/app/v1.json", feed);

    // The signature is fetched from the feed's address with ".sig" added.
    server.body("/app/v1.json.sig", key.sign(feed));
    auto signed_feed = fetch(key.public_key_text());
    ASSERT_TRUE(signed_feed);
    EXPECT_TRUE(signed_feed->signed_);

    // With a key given, a missing signature, one over 4096 bytes, one made with another key and
    // one over other data all end as unsigned, never as refused.
    const std::vector<std::function<void()>> unsigned_cases = {
        [&] { server.status("/app/v1.json.sig", 404); },
        [&] { server.body("/app/v1.json.sig", std::string(4097, 'x')); },
        [&] { server.body("/app/v1.json.sig", TestSigningKey().sign(feed)); },
        [&] { server.body("/app/v1.json.sig", key.sign(feed + " ")); },
    };
    for (const auto& serve : unsigned_cases) {
        serve();
        auto fetched = fetch(key.public_key_text());
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().code, "unsigned");
        EXPECT_FALSE(fetched.error().refused);
    }
    EXPECT_NE(
        log_text().find("self-update: " + address() + ": the signature doesn't check (it was made with another key)"),
        std::string::npos);
    EXPECT_NE(log_text().find("self-update: the signature " + address() + ".sig is over 4096 bytes"),
              std::string::npos);
}

TEST_F(FeedFetch, SignedFeedThatGoesBackwardsIsHeldBack) {
    const TestSigningKey key;
    // Stores 1.3.0 as the newest version already seen, the mark a signed feed is held against.
    save_newest_version(ctx.app_home, "1.3.0");
    auto serve = [&](const std::string& version) {
        const std::string feed = compact(app_feed(version, files()));
        server.body("/app/v1.json", feed);
        server.body("/app/v1.json.sig", key.sign(feed));
    };
    serve("1.2.0");
    auto held = fetch(key.public_key_text());
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().code, "held_back");
    EXPECT_EQ(
        held.error().message,
        "Couldn't check for a newer app just now: Zorvane's list names 1.2.0, older than 1.3.0, which this app has "
        "already seen. Try again later, or get the newest app from the releases page.");
    // Without a key, the same older feed is accepted, because only a signed feed is held back.
    EXPECT_TRUE(fetch());  // unsigned: never held back
    serve("1.3.0");
    // A signed feed naming the version already seen is not going backwards, so it is accepted.
    EXPECT_TRUE(fetch(key.public_key_text()));
}

TEST_F(FeedFetch, NewestSeenOnlyRises) {
    EXPECT_FALSE(read_newest_seen(ctx.app_home));
    // "1.2" isn't a version number, so the stored file reads as nothing seen.
    write_text(ctx.app_home / "app-newest.json", R"({"version": "1.2"})");
    EXPECT_FALSE(read_newest_seen(ctx.app_home));
    save_newest_version(ctx.app_home, "1.3.0");
    // 1.2.9 is lower than the 1.3.0 stored, so the file keeps 1.3.0, written compactly.
    save_newest_version(ctx.app_home, "1.2.9");
    EXPECT_EQ(read_text(ctx.app_home / "app-newest.json"), R"({"version":"1.3.0"})");
    // 1.10.0 is kept over 1.3.0, so versions are compared part by part as numbers: 10 > 3, while
    // comparing the texts would put "1.10.0" first.
    save_newest_version(ctx.app_home, "1.10.0");
    EXPECT_EQ(read_newest_seen(ctx.app_home), "1.10.0");
    // The arguments are the version seen, whether the feed is signed, and the version offered;
    // only a signed feed older than a seen version is held back.
    EXPECT_FALSE(is_held_back(std::nullopt, true, "0.1.0"));
    EXPECT_FALSE(is_held_back(std::string("1.3.0"), false, "1.2.0"));
    EXPECT_TRUE(is_held_back(std::string("1.3.0"), true, "1.2.0"));
}

TEST(FeedValidation, FirstBrokenRuleGivesTheReason) {
    const UpdateOrigin origin{"https", "files.zorvane.ai"};
    const std::string url = "https://files.zorvane.ai/app/App.exe";
    const std::string hex(64, 'a');
    auto entry = [&](auto change) {
        // This entry passes every rule; each case changes one field and expects the reason of the
        // first rule that breaks.
        Newest n{"0.2.0", "public", "", "", {}, {{"windows-x86_64", AppFile{url, 1, hex}}}};
        change(n);
        return validate_app_feed(n, origin);
    };
    // Builds a text of the given number of two-byte characters, so 400 of them are 800 bytes.
    auto text_of = [](std::size_t characters) {
        std::string s;
        for (std::size_t i = 0; i < characters; ++i) s += "\xC3\xA9";  // two bytes each
        return s;
    };
    using Change = std::function<void(Newest&)>;
    // The limits are tested on both sides: a 400-character summary passes and 401 fails, 30
    // changes pass and 31 fail, and a size of 268435456 passes while 0 and 268435457 fail. An
    // empty file list passes, and a sha256 that isn't exactly 64 lowercase hex characters fails.
    const std::vector<std::pair<Change, std::optional<std::string>>> cases = {
        {[](Newest&) {}, std::nullopt},
        {[](Newest& n) { n.files.clear(); }, std::nullopt},
        {[](Newest& n) { n.version = "1.2"; }, "the newest version \"1.2\" isn't a version number"},
        {[](Newest& n) { n.edition = "Public"; }, "the edition \"Public\" isn't one"},
        {[](Newest& n) { n.edition = ""; }, "the edition \"\" isn't one"},
        {[&](Newest& n) { n.summary = text_of(400); }, std::nullopt},
        {[&](Newest& n) { n.summary = text_of(401); }, "its notes are longer than the app shows"},
        {[](Newest& n) { n.changes.assign(30, "c"); }, std::nullopt},
        {[](Newest& n) { n.changes.assign(31, "c"); }, "its notes are longer than the app shows"},
        {[&](Newest& n) { n.changes = {text_of(401)}; }, "its notes are longer than the app shows"},
        {[&](Newest& n) { n.files["Win"] = n.files.begin()->second; }, "the system name \"Win\" isn't one"},
        {[](Newest& n) { n.files.begin()->second.url = "http://files.zorvane.ai/app/App.exe"; },
         "the windows-x86_64 file's address http://files.zorvane.ai/app/App.exe: it isn't on https://files.zorvane.ai"},
        {[](Newest& n) { n.files.begin()->second.url = "https://files.zorvane.ai/App.exe"; },
         "the windows-x86_64 file's address https://files.zorvane.ai/App.exe: its path isn't a file under /app/"},
        {[](Newest& n) { n.files.begin()->second.size = 0; }, "the windows-x86_64 file's size 0 is out of range"},
        {[](Newest& n) { n.files.begin()->second.size = 268'435'456; }, std::nullopt},
        {[](Newest& n) { n.files.begin()->second.size = 268'435'457; },
         "the windows-x86_64 file's size 268435457 is out of range"},
        {[](Newest& n) { n.files.begin()->second.sha256 = std::string(63, 'a'); },
         "the windows-x86_64 file's sha256 isn't 64 lowercase hex characters"},
        {[](Newest& n) { n.files.begin()->second.sha256 = std::string(65, 'a'); },
         "the windows-x86_64 file's sha256 isn't 64 lowercase hex characters"},
        {[](Newest& n) { n.files.begin()->second.sha256 = "A" + std::string(63, 'a'); },
         "the windows-x86_64 file's sha256 isn't 64 lowercase hex characters"},
    };
    // The index goes with each failure to show which case broke.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(entry(cases[i].first), cases[i].second) << i;
}

}  // namespace
}  // namespace zorvane::test
