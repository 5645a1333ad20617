// The update check: its schedule against the stored record, the response and data rules of its
// delegate, and whole checks against a real HTTPS server on 127.0.0.1.

#include "platform/Notifications.h"
#include "platform/ScratchHome.h"
#include "support/Sockets.h"
#include "support/TlsServer.h"
#include "updates/UpdateCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>

namespace {

using ov::TW27VSTViewVersionDownload;
using ov::UpdateCheckConfig;
using ov::platform::HttpError;
using ov::platform::HttpResponse;
using ov::platform::HttpSession;
using ov::platform::PrefDictionary;
using ov::platform::Preferences;
using ov::platform::PrefValue;
using testing_support::Reply;
using testing_support::TestPki;
using testing_support::TlsServer;
namespace updates = ov::updates;
namespace notify = ov::platform::notify;

// Record times in the tests are offsets from this fixed moment. Being a whole number of seconds,
// it keeps limits such as kNow - 86400 exact, so a row can sit right on the edge of a waiting
// time.
constexpr double kNow = 800000000.0;
// Atomic because tests move the clock while a check is in flight, and the check may read it from a
// thread other than the test's own.
std::atomic<double> clockNow{kNow};
double testClock() { return clockNow.load(); }

// These short builders let a table row spell out the type of every stored value. The type matters
// as much as the value: text("27") for "installed" must not pass for integer(27).
PrefValue record(PrefDictionary d) { return PrefValue::dictionary(std::move(d)); }
PrefValue integer(int64_t v) { return PrefValue::integer(v); }
PrefValue real(double v) { return PrefValue::real(v); }
PrefValue text(std::string v) { return PrefValue::string(std::move(v)); }
PrefValue boolean(bool v) { return PrefValue::boolean(v); }

// Each argument is a version with its build, so "2.1.0-30" gives a link to
// /downloads/Tidewell-Mac-Plugins-2.1.0-30.pkg. With no arguments the page is still whole HTML,
// but holds no link.
std::string page(std::initializer_list<std::string> versions) {
    std::string p = "<!DOCTYPE html><html><head><title>Tidewell</title></head><body>\n";
    for (const auto& v : versions) p += "<a href=\"/downloads/Tidewell-Mac-Plugins-" + v + ".pkg\">Mac</a>\n";
    return p + "</body></html>\n";
}

// The certificates are shared by the whole suite, while each test has its own scratch home and
// HTTP session, so neither preferences nor open requests carry over from one test to the next.
class UpdateCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs.make();
    }
    static void TearDownTestSuite() {
        certs.clear();
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so missing certificates show
        // up as this one message and not as a string of TLS errors.
        ASSERT_TRUE(certs.ready) << "openssl could not make the test certificates";
        // The clock is a global that outlives the fixture. Some tests leave it ahead, for example
        // at kNow + 31, so it has to be put back before each test.
        clockNow.store(kNow);
    }

    // The config borrows the session as a raw pointer. Once a test replaces session, a config made
    // earlier must not be used again, which is why the schedule test builds one for every row.
    UpdateCheckConfig configFor(const TlsServer& server) {
        UpdateCheckConfig c;
        c.baseURL = server.url();
        c.testTrustAnchors = certs.pki.caFile;
        c.session = session.get();
        c.now = testClock;
        return c;
    }
    // An empty value removes the key. The assertion only leaves this helper: the calling test
    // records the failure but carries on.
    void store(const char* key, const std::optional<PrefValue>& value) {
        ASSERT_TRUE(ov::setUpdatePreference(key, value));
    }
    // A new Preferences object is synchronized on every call, so the value is read afresh and
    // includes what a check has written in the meantime.
    std::optional<PrefValue> stored(const char* key) {
        Preferences p;
        p.synchronize();
        return p.copyValue(key);
    }
    // Runs one check to its end and returns it.
    std::shared_ptr<TW27VSTViewVersionDownload> runCheck(const UpdateCheckConfig& config) {
        // The expectations here are not fatal, so a check that did not start comes back as null
        // and the caller must test for that before using it.
        auto check = TW27VSTViewVersionDownload::checkIfNeeded(config);
        EXPECT_TRUE(check);
        EXPECT_TRUE(session->waitUntilIdle(std::chrono::seconds(20)));
        EXPECT_TRUE(check && check->completed);
        return check;
    }

    static testing_support::SuitePki certs;
    // Declared after the folder it writes into, so the session ends first.
    testing_support::ScratchHome home;
    std::unique_ptr<HttpSession> session = std::make_unique<HttpSession>();
};
testing_support::SuitePki UpdateCheckTest::certs;

// ---- the schedule ----------------------------------------------------------------------------

TEST_F(UpdateCheckTest, TheScheduleFollowsTheRecord) {
    struct Case {
        const char* what;
        std::optional<PrefValue> enabled; // "CheckForUpdates"
        // An empty optional stands for a missing key, both when the row is stored and when the
        // record is compared afterwards.
        std::optional<PrefValue> rec;     // "MacVersionCheck"
        bool starts;
    };
    // The rows pin three waiting times, each over exactly at its limit: 86400 s after a success,
    // 900 s after a failure, 30 s while a request is in flight. An age of 86399 s after a success
    // still blocks and 86400 s starts. "request" is looked at before "ok": at an age of 31 s a
    // record holding both starts a check, although its success alone would block for a day. A
    // record of the wrong shape, of another build or with a time in the future does not block at
    // all.
    const Case cases[] = {
        {"first run", {}, {}, true},
        {"checks on", boolean(true), {}, true},
        {"checks off", boolean(false), {}, false},
        {"checks off with a newer version known", boolean(false),
         record({{"installed", integer(27)}, {"time", real(kNow - 1e6)}, {"ok", boolean(true)}, {"version", text("9.0.0")}}), false},
        {"only the boolean false switches off: a string", text("NO"), {}, true},
        {"only the boolean false switches off: 0", integer(0), {}, true},
        {"success 86399 s ago", {}, record({{"installed", integer(27)}, {"time", real(kNow - 86399)}, {"ok", boolean(true)}}), false},
        {"success 86400 s ago", {}, record({{"installed", integer(27)}, {"time", real(kNow - 86400)}, {"ok", boolean(true)}}), true},
        {"in flight 10 s ago", {}, record({{"installed", integer(27)}, {"time", real(kNow - 10)}, {"request", text("A")}}), false},
        {"in flight 29.9 s ago", {}, record({{"installed", integer(27)}, {"time", real(kNow - 29.9)}, {"request", text("A")}}), false},
        {"in flight 30 s ago", {}, record({{"installed", integer(27)}, {"time", real(kNow - 30)}, {"request", text("A")}}), true},
        {"in flight 31 s ago", {}, record({{"installed", integer(27)}, {"time", real(kNow - 31)}, {"request", text("A")}}), true},
        {"request wins over ok", {},
         record({{"installed", integer(27)}, {"time", real(kNow - 31)}, {"request", text("A")}, {"ok", boolean(true)}}), true},
        {"a request of any type counts as in flight", {},
         record({{"installed", integer(27)}, {"time", real(kNow - 10)}, {"request", integer(5)}}), false},
        {"failure 899 s ago", {}, record({{"installed", integer(27)}, {"time", real(kNow - 899)}, {"ok", boolean(false)}}), false},
        {"failure 900 s ago", {}, record({{"installed", integer(27)}, {"time", real(kNow - 900)}, {"ok", boolean(false)}}), true},
        {"ok that is not a boolean is a failure", {},
         record({{"installed", integer(27)}, {"time", real(kNow - 3600)}, {"ok", text("true")}}), true},
        {"integer time", {}, record({{"installed", integer(27)}, {"time", integer(int64_t(kNow) - 60)}, {"ok", boolean(true)}}), false},
        {"clock set back", {}, record({{"installed", integer(27)}, {"time", real(kNow + 3600)}, {"ok", boolean(true)}}), true},
        {"another build's record", {}, record({{"installed", integer(26)}, {"time", real(kNow - 10)}, {"ok", boolean(true)}}), true},
        {"installed as text", {}, record({{"installed", text("27")}, {"time", real(kNow - 10)}, {"ok", boolean(true)}}), true},
        {"time as text", {}, record({{"installed", integer(27)}, {"time", text("800000000")}, {"ok", boolean(true)}}), true},
        {"no time", {}, record({{"installed", integer(27)}, {"ok", boolean(true)}}), true},
        {"record is not a dictionary", {}, text("ok"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both keys are written for every row, so nothing that the row before stored, or that its
        // check recorded, can affect this one.
        store(updates::kCheckForUpdates, c.enabled);
        store(updates::kRecord, c.rec);
        // A server that takes the request and never answers keeps a started check in flight.
        TlsServer server(certs.pki, Reply{Reply::Mode::silent, {}, {}});
        ASSERT_TRUE(server.listening());
        auto check = TW27VSTViewVersionDownload::checkIfNeeded(configFor(server));
        EXPECT_EQ(check != nullptr, c.starts);
        if (check) {
            EXPECT_TRUE(server.waitForRequests(1));
            // A start replaces the whole record instead of adding to it. After the row "success
            // 86400 s ago" the old "ok" is gone, and "request" with the current time stands in its
            // place.
            EXPECT_EQ(stored(updates::kRecord), record({{"installed", integer(27)}, {"time", real(kNow)},
                                                        {"request", text(check->requestID)}}));
            EXPECT_EQ(check->requestID.size(), 36u);
        } else {
            // The wait comes before the count, so a request sent by mistake has time to reach the
            // server and be counted. The record must also be exactly as stored, even when it is
            // out of the ordinary.
            EXPECT_TRUE(session->waitUntilIdle(std::chrono::seconds(5)));
            EXPECT_EQ(server.requests(), 0);
            EXPECT_EQ(stored(updates::kRecord), c.rec);
        }
        session = std::make_unique<HttpSession>(); // ends the held request without completing it
    }
}

TEST_F(UpdateCheckTest, APreferencesFileThatCannotBeReadMakesNoRequest) {
    // Whether checks were switched off is unknown, and the record cannot be written.
    Preferences prefs;
    // mkfifo does not create missing parent folders, and a new scratch home may not have this one
    // yet.
    std::filesystem::create_directories(std::filesystem::path(prefs.filePath()).parent_path());
    // A FIFO exists at the path but holds no preferences. A plain blocking open for reading would
    // wait for a writer that never comes, so reaching the next lines also shows that the check
    // does not hang on it.
    ASSERT_EQ(::mkfifo(prefs.filePath().c_str(), 0600), 0);
    TlsServer server(certs.pki, Reply{Reply::Mode::silent, {}, {}});
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(TW27VSTViewVersionDownload::checkIfNeeded(configFor(server)), nullptr);
    EXPECT_TRUE(session->waitUntilIdle(std::chrono::seconds(5)));
    EXPECT_EQ(server.requests(), 0);
    // The path must still be a FIFO, which shows that no attempt to save a record replaced it with
    // an ordinary file.
    EXPECT_TRUE(std::filesystem::is_fifo(prefs.filePath()));
}

TEST_F(UpdateCheckTest, EveryStartWritesANewRequestIdentifier) {
    TlsServer server(certs.pki, Reply{Reply::Mode::silent, {}, {}});
    auto a = TW27VSTViewVersionDownload::checkIfNeeded(configFor(server));
    ASSERT_TRUE(a);
    // The first request is still unanswered, but at 31 s its record is past the 30 s limit, so a
    // second check may start beside it.
    clockNow.store(kNow + 31);
    auto b = TW27VSTViewVersionDownload::checkIfNeeded(configFor(server));
    ASSERT_TRUE(b);
    EXPECT_NE(a->requestID, b->requestID);
    // The record now names only the second request. A late answer to the first would no longer
    // match it.
    EXPECT_EQ(stored(updates::kRecord), record({{"installed", integer(27)}, {"time", real(kNow + 31)},
                                                {"request", text(b->requestID)}}));
}

// ---- the delegate's response and data rules -------------------------------------------------

TEST(UpdateDelegate, ResponsesAreAllowedOnlyWhenEveryRuleHolds) {
    const std::string base = "https://tidewell.example/download/";
    struct Case {
        const char* what;
        // The rows give the status, the URL, the MIME type and the announced length in bytes, with
        // -1 for a length that is not known. The limit itself is allowed: 512 * 1024 = 524288
        // passes and 524289 does not. The URL is compared as a whole, so a missing slash or an
        // added query is enough for a refusal.
        HttpResponse response;
        bool allowed;
    } cases[] = {
        {"length unknown", {200, base, "text/html", -1}, true},
        {"MIME type in capitals", {200, base, "Text/HTML", 100}, true},
        {"exactly 512 KiB announced", {200, base, "text/html", 524288}, true},
        {"one byte more announced", {200, base, "text/html", 524289}, false},
        {"600 KiB announced", {200, base, "text/html", 614400}, false},
        {"a redirect", {302, base, "text/html", 0}, false},
        {"not found", {404, base, "text/html", 10}, false},
        {"not modified", {304, base, "text/html", -1}, false},
        {"another URL", {200, "https://tidewell.example/download/index.html", "text/html", -1}, false},
        {"the URL without its slash", {200, "https://tidewell.example/download", "text/html", -1}, false},
        {"the URL with a query", {200, base + "?a=1", "text/html", -1}, false},
        {"plain text", {200, base, "text/plain", -1}, false},
        {"XHTML", {200, base, "application/xhtml+xml", -1}, false},
        {"no MIME type", {200, base, "", -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateCheckConfig config;
        config.baseURL = base;
        // The delegate is called directly, without a session, so only its own rules are at work. A
        // new one for each row keeps the body of an allowed response out of the next.
        TW27VSTViewVersionDownload d(config);
        EXPECT_EQ(d.didReceiveResponse(c.response), c.allowed);
        // The optional body carries the decision: an allowed response leaves it present but empty,
        // a refused one leaves it absent. Later data is accepted only while it is present.
        EXPECT_EQ(d.body.has_value(), c.allowed);
        if (c.allowed) {
            EXPECT_TRUE(d.body->empty());
        }
    }
}

// The announced length is -1 here, so the limit has to be kept by counting the data as it arrives.
// 32 chunks of 16384 bytes make exactly 524288, which is accepted, and a single byte more is
// refused.
TEST(UpdateDelegate, ThePageIsCutOffOnceItPasses512KiB) {
    UpdateCheckConfig config;
    TW27VSTViewVersionDownload d(config);
    const std::vector<uint8_t> chunk(16384, 'x');
    EXPECT_FALSE(d.didReceiveData(chunk.data(), chunk.size())); // no allowed response yet
    // The response repeats the config's own base URL, because the delegate refuses a response from
    // any other.
    ASSERT_TRUE(d.didReceiveResponse({200, config.baseURL, "text/html", -1}));
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(d.didReceiveData(chunk.data(), chunk.size())) << i;
    ASSERT_EQ(d.body->size(), 524288u);
    EXPECT_FALSE(d.didReceiveData(chunk.data(), 1));
    // The body is dropped as a whole and not cut to the limit, so no part of an oversized page is
    // left to be parsed. Being absent, it also makes the next call fail.
    EXPECT_FALSE(d.body.has_value());
    EXPECT_FALSE(d.didReceiveData(chunk.data(), 1));
}

// ---- whole checks against a real HTTPS server -----------------------------------------------

TEST_F(UpdateCheckTest, ASuccessfulCheckRecordsTheNewerReleaseAndTellsTheEditors) {
    // The page offers two releases, and the record must name the higher one, 2.1.0 build 30.
    TlsServer server(certs.pki, Reply::page(page({"2.1.0-30", "2.0.0-28"})));
    int32_t token = -1;
    bool posted = false;
    ASSERT_EQ(notify::registerCheck(ov::platform::kPreferencesChanged, token), notify::Status::ok);
    // This first reading uses up anything the registration itself left pending, so a later true
    // means that a change was posted after this point.
    notify::check(token, posted);

    clockNow.store(kNow);
    auto config = configFor(server);
    auto check = TW27VSTViewVersionDownload::checkIfNeeded(config);
    ASSERT_TRUE(check);
    clockNow.store(kNow + 2); // completion time differs from the start time
    ASSERT_TRUE(session->waitUntilIdle(std::chrono::seconds(20)));
    ASSERT_TRUE(check->completed);
    EXPECT_EQ(check->completion, HttpError::none);
    // The time is that of completion, kNow + 2, and not that of the start. "ok" has taken the
    // place of "request", and version and build are present because the page offers something
    // newer than the running build 27.
    EXPECT_EQ(stored(updates::kRecord), record({{"installed", integer(27)}, {"time", real(kNow + 2)}, {"ok", boolean(true)},
                                                {"version", text("2.1.0")}, {"build", integer(30)}}));
    ASSERT_EQ(notify::check(token, posted), notify::Status::ok);
    EXPECT_TRUE(posted);
    notify::cancel(token);

    const std::string rq = server.lastRequest();
    // rfind with position 0 can match only at the very start, so this tests the request line as a
    // prefix.
    EXPECT_EQ(rq.rfind("GET /download/ HTTP/1.1\r\n", 0), 0u) << rq;
    // The line breaks on both sides make this match a complete header line. A longer agent string,
    // with a version for instance, would fail.
    EXPECT_NE(rq.find("\r\nUser-Agent: Tidewell\r\n"), std::string::npos) << rq;
    EXPECT_NE(rq.find("\r\nAccept: text/html\r\n"), std::string::npos) << rq;
    // The request must carry neither cookies nor credentials.
    EXPECT_EQ(rq.find("Cookie"), std::string::npos) << rq;
    EXPECT_EQ(rq.find("Authorization"), std::string::npos) << rq;
    EXPECT_EQ(server.requests(), 1);

    Preferences p;
    p.synchronize();
    EXPECT_EQ(updates::availableVersion(p), "2.1.0");
    // Done for a day.
    clockNow.store(kNow + 2 + 86399);
    // The day is counted from completion. The record's age is 86399 s here, one second short.
    // Counted from the start it would be 86401 s and a check would begin.
    EXPECT_FALSE(TW27VSTViewVersionDownload::checkIfNeeded(config));
}

// Each row runs one check against its own server and compares two results: how the transfer ended
// and what was recorded. They can differ, since a page that arrives in full but has no valid link
// ends with HttpError::none and is still recorded as a failure.
TEST_F(UpdateCheckTest, EveryCheckEndsWithTheRecordItsOutcomeCallsFor) {
    // Neither record has a version: a good page that offers only the running build stores "ok" as
    // true and nothing more.
    const PrefValue found = record({{"installed", integer(27)}, {"time", real(kNow)}, {"ok", boolean(true)}});
    const PrefValue failed = record({{"installed", integer(27)}, {"time", real(kNow)}, {"ok", boolean(false)}});
    // 600 KiB is 614400 bytes, above the limit of 524288. The padding is only spaces behind a
    // valid link, so size is the one reason for a refusal.
    const std::string big(600 * 1024, ' ');
    Reply redirect;
    redirect.head = "HTTP/1.1 302 Found\r\nLocation: /elsewhere/\r\nContent-Type: text/html\r\nContent-Length: 0\r\n";
    Reply noLink = Reply::page("<html><a href=\"/about/\">About</a></html>");
    // The last argument leaves the length unannounced, so the client cannot tell from the headers
    // where this page ends.
    Reply trickle = Reply::page("", "text/html", false);
    trickle.mode = Reply::Mode::trickle;

    struct Case {
        const char* what;
        Reply reply;
        PrefValue expect;
        HttpError error;
        bool wrongName = false;
        std::string trust = "ca";
        // Both defaults are shorter than the 20 s that runCheck waits, so a stuck transfer ends
        // with its own time-out before the wait gives up.
        std::chrono::milliseconds requestTimeout{6000}, resourceTimeout{12000};
    };
    // In the two time-out rows the limits are set so that only one can be reached first. The
    // silent server has 400 ms against 12000 ms, so the request limit ends it. The trickling page
    // has 1000 ms against 700 ms, so the limit on the whole transfer does.
    const Case cases[] = {
        {"only the running build: ok, nothing newer", Reply::page(page({"2.0.0-27"})), found, HttpError::none},
        {"capitals and parameters in the MIME type", Reply::page(page({"2.0.0-27"}), "Text/HTML; charset=UTF-8"), found,
         HttpError::none},
        {"a length the page does not announce", Reply::page(page({"2.0.0-27"}), "text/html", false), found, HttpError::none},
        {"a page without a valid link", noLink, failed, HttpError::none},
        {"an empty page", Reply::page(""), failed, HttpError::none},
        {"a redirect, not followed", redirect, failed, HttpError::cancelled},
        {"not found", Reply::page(page({"2.1.0-30"}), "text/html", true, 404), failed, HttpError::cancelled},
        {"wrong MIME type", Reply::page(page({"2.1.0-30"}), "text/plain"), failed, HttpError::cancelled},
        {"600 KiB announced: refused", Reply::page(page({"2.1.0-30"}) + big), failed, HttpError::cancelled},
        {"600 KiB unannounced: cancelled", Reply::page(page({"2.1.0-30"}) + big, "text/html", false), failed,
         HttpError::cancelled},
        {"no answer: request time-out", Reply{Reply::Mode::silent, {}, {}}, failed, HttpError::timedOut, false, "ca",
         std::chrono::milliseconds(400), std::chrono::milliseconds(12000)},
        {"never-ending page: resource time-out", trickle, failed, HttpError::timedOut, false, "ca",
         std::chrono::milliseconds(1000), std::chrono::milliseconds(700)},
        {"certificate from an unknown authority", Reply::page(page({"2.1.0-30"})), failed, HttpError::tls, false, "other"},
        {"system roots only", Reply::page(page({"2.1.0-30"})), failed, HttpError::tls, false, ""},
        {"certificate for another host", Reply::page(page({"2.1.0-30"})), failed, HttpError::tls, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the record of the row before, with an age of 0 s, would keep the next check
        // from starting.
        store(updates::kRecord, std::nullopt);
        TlsServer server(certs.pki, c.reply, c.wrongName);
        ASSERT_TRUE(server.listening());
        auto config = configFor(server);
        config.testTrustAnchors = c.trust == "ca" ? certs.pki.caFile : c.trust == "other" ? certs.pki.otherCaFile : "";
        config.requestTimeout = c.requestTimeout;
        config.resourceTimeout = c.resourceTimeout;
        auto check = runCheck(config);
        if (!check) continue;
        EXPECT_EQ(check->completion, c.error);
        EXPECT_EQ(stored(updates::kRecord), c.expect);
        // A cancelled transfer was refused by the delegate, either at the response or when the
        // data passed the limit. In both cases no body may remain.
        if (c.error == HttpError::cancelled) {
            EXPECT_FALSE(check->body.has_value());
        }
        EXPECT_LE(server.requests(), 1); // the redirect target was never asked for
    }
}

// A result is written only if the stored record still holds the request identifier of the check
// that produced it. The cases change the record between the request and its answer, then let the
// answer through.
TEST_F(UpdateCheckTest, AResultWhoseRequestNoLongerMatchesIsDiscarded) {
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        std::optional<PrefValue> expect; // the record after the late completion
    };
    // This is what a second instance would store 5 s later: the same build, but another request
    // identifier.
    const PrefValue other = record({{"installed", integer(27)}, {"time", real(kNow + 5)}, {"request", text("OTHER")}});
    const Case cases[] = {
        {"another instance started a check", [&] { store(updates::kRecord, other); }, other},
        {"the record was removed (checks switched off and on)", [&] { store(updates::kRecord, std::nullopt); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(updates::kRecord, std::nullopt);
        Reply held = Reply::page(page({"2.1.0-30"}));
        held.mode = Reply::Mode::hold;
        TlsServer server(certs.pki, held);
        auto check = TW27VSTViewVersionDownload::checkIfNeeded(configFor(server));
        ASSERT_TRUE(check);
        // The change must fall between start and completion. Waiting until the server has the
        // request makes sure of the first, and the held reply of the second.
        ASSERT_TRUE(server.waitForRequests(1));
        c.meanwhile();
        server.release();
        ASSERT_TRUE(session->waitUntilIdle(std::chrono::seconds(20)));
        ASSERT_TRUE(check->completed);
        // The transfer itself succeeds, so the unchanged record below is due to the comparison of
        // identifiers and not to a failed download.
        EXPECT_EQ(check->completion, HttpError::none);
        EXPECT_EQ(stored(updates::kRecord), c.expect);
    }

    // Checks switched off while one is in flight: its late result is not recorded either.
    store(updates::kRecord, std::nullopt);
    Reply held = Reply::page(page({"2.1.0-30"}));
    held.mode = Reply::Mode::hold;
    TlsServer server(certs.pki, held);
    auto check = TW27VSTViewVersionDownload::checkIfNeeded(configFor(server));
    ASSERT_TRUE(check);
    ASSERT_TRUE(server.waitForRequests(1));
    // This record still holds the matching identifier, so only the switched-off setting can keep
    // the result from being stored.
    auto inFlight = stored(updates::kRecord);
    store(updates::kCheckForUpdates, boolean(false));
    server.release();
    ASSERT_TRUE(session->waitUntilIdle(std::chrono::seconds(20)));
    EXPECT_EQ(stored(updates::kRecord), inFlight);
    // Switched on again with the record removed: a new check starts at once.
    store(updates::kCheckForUpdates, boolean(true));
    // If the record stayed, it would count as a request in flight with an age of 0 s and block a
    // new check for 30 s.
    store(updates::kRecord, std::nullopt);
    EXPECT_TRUE(TW27VSTViewVersionDownload::checkIfNeeded(configFor(server)));
}

// Both checks share one session. The second must run to its end while the first is still open, so
// requests may not be queued behind each other.
TEST_F(UpdateCheckTest, ANewCheckDoesNotWaitForOneStillInFlight) {
    // The first server never answers; its check would hold the session for a minute.
    TlsServer slow(certs.pki, Reply{Reply::Mode::silent, {}, {}});
    TlsServer fast(certs.pki, Reply::page(page({"2.1.0-30"})));
    ASSERT_TRUE(slow.listening() && fast.listening());
    auto slowConfig = configFor(slow);
    slowConfig.requestTimeout = std::chrono::seconds(60);
    slowConfig.resourceTimeout = std::chrono::seconds(60);
    auto first = TW27VSTViewVersionDownload::checkIfNeeded(slowConfig);
    ASSERT_TRUE(first);
    ASSERT_TRUE(slow.waitForRequests(1));

    // Checks switched off and on again: the record is gone and a new check starts at once.
    store(updates::kRecord, std::nullopt);
    ASSERT_TRUE(TW27VSTViewVersionDownload::checkIfNeeded(configFor(fast)));
    const std::optional<PrefValue> done = record(
        {{"installed", integer(27)}, {"time", real(kNow)}, {"ok", boolean(true)}, {"version", text("2.1.0")}, {"build", integer(30)}});
    // The record is polled because waitUntilIdle would also wait for the slow check, which stays
    // open for up to 60 s.
    ovtest::waitUntil([&] { return stored(updates::kRecord) == done; }, std::chrono::seconds(20));
    EXPECT_EQ(stored(updates::kRecord), done);
    EXPECT_EQ(fast.requests(), 1);
    // A wait of zero only asks for the present state. If the session were idle, the first check
    // would have ended and the test would have shown nothing about two at once.
    EXPECT_FALSE(session->waitUntilIdle(std::chrono::milliseconds(0))); // the first is still in flight
}

// ---- reading the record ----------------------------------------------------------------------

TEST_F(UpdateCheckTest, AStoredRecordIsNeverTrusted) {
    struct Case {
        const char* what;
        std::optional<PrefValue> enabled;
        std::optional<PrefValue> rec;
        std::optional<std::string> version;
        // Whether the record is usable and whether its version may be shown are separate
        // questions. A record with a bad version, or one read while checks are off, is still
        // returned by updateCache, though availableVersion gives nothing.
        bool valid = true; // updateCache returns it
    };
    // The argument is a PrefValue and not a string, so a row can put a number or a dictionary
    // where the version belongs while the rest of the record stays valid.
    auto withVersion = [](PrefValue v) {
        return record({{"installed", integer(27)}, {"time", real(kNow)}, {"ok", boolean(true)}, {"version", std::move(v)},
                       {"build", integer(30)}});
    };
    // The version may have up to 20 characters. The row with 20 digits is returned as it stands,
    // so the text is checked for length and characters but not for three parts. Here the foreign
    // record is from build 28, so a later build's record is refused just as an earlier one's is.
    const Case cases[] = {
        {"a newer version", {}, withVersion(text("2.1.0")), "2.1.0"},
        {"20 characters", {}, withVersion(text("12345678901234567890")), "12345678901234567890"},
        {"21 characters", {}, withVersion(text("123456789012345678901")), std::nullopt},
        {"letters", {}, withVersion(text("2.1.0beta")), std::nullopt},
        {"markup", {}, withVersion(text("<b>2</b>")), std::nullopt},
        {"empty", {}, withVersion(text("")), std::nullopt},
        {"a huge string", {}, withVersion(text(std::string(1 << 20, '1'))), std::nullopt},
        {"a number", {}, withVersion(real(2.1)), std::nullopt},
        {"a dictionary", {}, withVersion(record({{"v", text("2.1.0")}})), std::nullopt},
        {"checks off", boolean(false), withVersion(text("2.1.0")), std::nullopt},
        {"another build's record", {},
         record({{"installed", integer(28)}, {"time", real(kNow)}, {"ok", boolean(true)}, {"version", text("2.1.0")}}),
         std::nullopt, false},
        {"no time", {}, record({{"installed", integer(27)}, {"version", text("2.1.0")}}), std::nullopt, false},
        {"no record", {}, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(updates::kCheckForUpdates, c.enabled);
        store(updates::kRecord, c.rec);
        Preferences p;
        p.synchronize();
        EXPECT_EQ(updates::availableVersion(p), c.version);
        auto cache = ov::updateCache();
        EXPECT_EQ(cache.has_value(), c.valid);
        if (cache) {
            // The cache is the stored dictionary unchanged, with the bad version still in it. Code
            // that reads the version from it directly has to check it again.
            EXPECT_EQ(PrefValue::dictionary(*cache), *c.rec);
        }
    }
}

TEST_F(UpdateCheckTest, IdentifiersAreRandomVersion4UUIDs) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = updates::newUUID();
        ASSERT_EQ(id.size(), 36u);
        // The groups have 8, 4, 4, 4 and 12 digits, which puts the hyphens at these four indexes
        // and gives 36 characters in all.
        for (size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[k], '-');
        EXPECT_EQ(id[14], '4');
        // The digit at index 14 is the version. The one at index 19 starts with the bits 10, which
        // leaves only 8, 9, A and B.
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
        // Only upper-case hex digits are accepted. The cast is needed because isdigit is undefined
        // for negative char values.
        for (char ch : id) EXPECT_TRUE(ch == '-' || std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'A' && ch <= 'F'));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    // The reference date is 2001-01-01 00:00 UTC: well past 2023 means more than 700 million s.
    EXPECT_GT(updates::referenceNow(), 7.0e8);
    // 4.0e9 s is about 126 years, so this bound is loose, but it would catch a clock that counts
    // in milliseconds.
    EXPECT_LT(updates::referenceNow(), 4.0e9);
}

} // namespace
