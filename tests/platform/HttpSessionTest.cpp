// The HTTP session's thread life: tasks queued while its thread is ending must start a new one,
// and a name lookup that never ends holds up neither the session's end nor its other tasks.
#include "platform/HttpSession.h"
#include "platform/ScratchHome.h"
#include "platform/StalledResolver.h"
#include "platform/Waiting.h"
#include "support/TlsServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

using ov::platform::HttpError;
using ov::platform::HttpRequest;
using ov::platform::HttpResponse;
using ov::platform::HttpSession;
using testing_support::eventually;
using testing_support::Reply;
using testing_support::secondsFor;
using testing_support::TestPki;
using testing_support::threadsNow;
using testing_support::TlsServer;
using Clock = std::chrono::steady_clock;

struct Counting : ov::platform::HttpTaskDelegate {
    explicit Counting(std::atomic<int>& n) : completed(n) {}
    bool didReceiveResponse(const HttpResponse&) override { return false; }
    bool didReceiveData(const uint8_t*, size_t) override { return false; }
    void didComplete(HttpError error) override {
        if (error == HttpError::invalid) completed.fetch_add(1);
    }
    std::atomic<int>& completed;
};

TEST(HttpSession, TasksQueuedWhileItsThreadEndsAllComplete) {
    // A request that is not HTTPS completes at once, so the thread ends after nearly every task
    // and the next task often arrives just as it does.
    HttpSession session;
    std::atomic<int> completed{0};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> pause(0, 40);
    constexpr int kTasks = 3000;
    for (int i = 0; i < kTasks; ++i) {
        HttpRequest rq;
        rq.url = "http://127.0.0.1/";
        ASSERT_TRUE(session.dataTask(rq, std::make_shared<Counting>(completed)));
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    }
    ASSERT_TRUE(session.waitUntilIdle(std::chrono::seconds(20)));
    EXPECT_EQ(completed.load(), kTasks);
}

// What one task saw, and when it ended.
struct Recording : ov::platform::HttpTaskDelegate {
    bool didReceiveResponse(const HttpResponse& response) override {
        std::lock_guard lock(mutex);
        status = response.status;
        return true;
    }
    bool didReceiveData(const uint8_t* data, size_t size) override {
        std::lock_guard lock(mutex);
        body.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    void didComplete(HttpError e) override {
        std::lock_guard lock(mutex);
        error = e;
        endedAt = Clock::now();
    }
    std::optional<HttpError> completion() {
        std::lock_guard lock(mutex);
        return error;
    }

    std::mutex mutex;
    long status = 0;
    std::string body;
    std::optional<HttpError> error;
    Clock::time_point endedAt;
};

// Names under ".stalled.test" go to a name server that never answers (StalledResolver.h).
class StalledLookup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs.make();
    }
    static void TearDownTestSuite() {
        certs.clear();
    }
    void SetUp() override {
        ASSERT_TRUE(certs.ready) << "openssl could not make the test certificates";
        threadsBefore = testing_support::threadsBeforeTest();
    }
    // The lookups left behind end once the name server gives up, and take their threads with
    // them (whatever they held is freed, which the AddressSanitizer build checks at exit).
    void TearDown() override {
        stalledResolverRelease();
        EXPECT_TRUE(eventually([] { return stalledResolverWaiting() == 0; }));
        EXPECT_TRUE(eventually([this] { return threadsNow() == threadsBefore; }))
            << threadsNow() << " threads, " << threadsBefore << " before the test";
    }

    static HttpRequest request(std::string url, std::chrono::milliseconds timeout = std::chrono::seconds(6)) {
        HttpRequest rq;
        rq.url = std::move(url);
        rq.requestTimeout = timeout;
        rq.resourceTimeout = 2 * timeout;
        rq.testTrustAnchors = certs.pki.caFile;
        return rq;
    }
    // A page served over HTTPS on 127.0.0.1 (an address, so it takes no lookup) is fetched whole.
    static void expectFetched(HttpSession& session) {
        TlsServer server(certs.pki, Reply::page("<p>release notes</p>"));
        ASSERT_TRUE(server.listening());
        auto page = std::make_shared<Recording>();
        ASSERT_TRUE(session.dataTask(request(server.url()), page));
        ASSERT_TRUE(session.waitUntilIdle(std::chrono::seconds(20)));
        EXPECT_EQ(page->completion(), HttpError::none);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->body, "<p>release notes</p>");
    }

    static testing_support::SuitePki certs;
    int threadsBefore = 0;
};
testing_support::SuitePki StalledLookup::certs;

TEST_F(StalledLookup, TheSessionEndsAtOnceWhileItsLookupHangs) {
    auto session = std::make_unique<HttpSession>();
    auto stalled = std::make_shared<Recording>();
    const int before = stalledResolverWaiting();
    ASSERT_TRUE(session->dataTask(request("https://www.stalled.test/download/"), stalled));
    ASSERT_TRUE(eventually([&] { return stalledResolverWaiting() == before + 1; }));

    const double took = secondsFor([&] { session.reset(); });
    EXPECT_LT(took, 0.5) << "the session's end waited for the name lookup";
    EXPECT_FALSE(stalled->completion().has_value()); // ended like a process that quits
    EXPECT_EQ(stalledResolverWaiting(), before + 1);  // the lookup itself is left to end on its own

    // The next session of the process works while that lookup still hangs.
    HttpSession next;
    expectFetched(next);
}

TEST_F(StalledLookup, ATaskWhoseLookupHangsTimesOutOnTimeAndHoldsUpNoOther) {
    HttpSession session;
    auto stalled = std::make_shared<Recording>();
    const int before = stalledResolverWaiting();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(session.dataTask(request("https://www.stalled.test/download/", std::chrono::milliseconds(300)), stalled));
    ASSERT_TRUE(eventually([&] { return stalledResolverWaiting() == before + 1; }));

    // A task started beside it, and one started after it timed out, are served.
    expectFetched(session);
    ASSERT_TRUE(session.waitUntilIdle(std::chrono::seconds(10))) << "the timed-out task waited for its lookup";
    EXPECT_EQ(stalled->completion(), HttpError::timedOut);
    EXPECT_LT(std::chrono::duration<double>(stalled->endedAt - start).count(), 5.0);
    expectFetched(session);
    EXPECT_EQ(stalledResolverWaiting(), before + 1);
}

} // namespace
