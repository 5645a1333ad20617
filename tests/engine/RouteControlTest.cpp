// The dialogue handlers called directly on a socket pair, for what the end-to-end tests cannot
// time exactly: freshness and offer limits at their edges, the process-wide offer serial, send
// failures, and the rules of applyMonitorRoute.

#include "engine/Engine.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using ov::Engine;

// Plays the app's side of the route dialogue against the engine's handlers, without the link
// thread. A test feeds a word through handle(), the engine answers on pair[0], and reply() takes
// that answer from pair[1]. What the engine remembers between words lives in the session, so the
// order of calls matters and most dialogues begin with subscribe(). Limits are not waited for:
// tests move the arrival time or the session's pending time into the past. The ApplyMonitorRoute
// tests use no socket and check the control word, which keeps flags in its low five bits and a
// change count above them.
class RouteControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        engine.connected.exchange(true); // as the link thread sets it once the app greeted
    }
    void TearDown() override {
        // A test that closes an end itself sets it to -1, so it is not closed twice, which could
        // hit a descriptor opened since.
        if (pair[0] >= 0) ::close(pair[0]);
        if (pair[1] >= 0) ::close(pair[1]);
    }

    uint64_t now() const { return engine.hostNow(); }
    bool handle(uint64_t word, uint64_t firstByte = 0) {
        return engine.handleUpstreamWord(pair[0], word, session, firstByte ? firstByte : now());
    }
    // The next message the app would read.
    ov::Header reply() {
        uint8_t bytes[56];
        EXPECT_TRUE(ovtest::readExactly(pair[1], bytes, sizeof bytes, 1000ms)) << "no reply";
        return ov::decodeHeader(bytes);
    }
    bool nothingSent() {
        uint8_t b;
        // An empty socket gives -1 at once. A closed peer gives 0, which does not pass as nothing
        // sent.
        return ::recv(pair[1], &b, 1, MSG_DONTWAIT) < 0;
    }
    void subscribe() {
        ASSERT_TRUE(handle(ov::upstreamWord(ov::tags::TWR1, 0)));
        // The answer is read off here, else the next reply() would return it in place of the one
        // under test.
        reply();
    }

    Engine engine;
    Engine::RouteSession session{};
    int pair[2] = {-1, -1};
};

TEST_F(RouteControlTest, WordsAreFreshForLessThanTwoSeconds) {
    subscribe();
    struct Case {
        uint64_t age;
        uint32_t flags;
    };
    // A word 1.9 s old still moves the route (flags 0x1), one of 2.0 s gets 0x8. The clock runs on
    // between now() and the check, so 2.0 s cannot slip under the limit, and 1.9 s leaves 100 ms
    // for a slow machine.
    const Case cases[] = {{1900000000ull, 0x1}, {2000000000ull, 0x8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        ASSERT_TRUE(handle(ov::upstreamWord(ov::tags::TWR1, 2 * 5 + 1), now() - c.age)); // id 5 to iOS
        EXPECT_EQ(reply().flags, c.flags);
        // Back to DAW for the next case.
        ASSERT_TRUE(engine.applyMonitorRoute(false, engine.controlWord.load(), false));
        // The route was just changed outside the dialogue, so the session is made to hold the
        // current flags as already reported.
        session.reportedFlags = engine.routeFlags();
    }
}

TEST_F(RouteControlTest, QualityChoicesAreFreshForLessThanTwoSeconds) {
    subscribe();
    ASSERT_TRUE(handle(ov::upstreamWord(ov::tags::TWQ1, 0)));
    const ov::Header first = reply();
    const uint32_t rev = uint32_t(first.sequence);
    // The payload holds the code 28 in its low byte and the revision from bit 16 up: revision 1
    // would give 28 + 256 + 65536 = 65820. The stale word goes first, and its refusal must leave
    // the revision usable, as the same payload is accepted right after.
    ASSERT_TRUE(handle(ov::upstreamWord(ov::tags::TWQ2, 28 + 256 + (rev << 16)), now() - 2000000000ull));
    EXPECT_NE(reply().flags & (1u << 19), 0u) << "stale";
    ASSERT_TRUE(handle(ov::upstreamWord(ov::tags::TWQ2, 28 + 256 + (rev << 16)), now() - 1900000000ull));
    const ov::Header h = reply();
    EXPECT_EQ(h.flags & (1u << 19), 0u);
    EXPECT_EQ(h.flags & 0xFF, 28u);
}

TEST_F(RouteControlTest, OfferMustBeCommittedWithin300Ms) {
    struct Case {
        uint64_t age;
        bool applied;
    };
    // 250 ms leaves 50 ms for the test's own work. The other age is past the limit from the start,
    // and elapsed time can only make the offer older.
    const Case cases[] = {{250000000ull, true}, {300000001ull, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        subscribe();
        ASSERT_TRUE(handle(ov::upstreamWord(ov::tags::TWR2, 2 * 9 + 1))); // id 9 to iOS
        const ov::Header offer = reply();
        ASSERT_EQ(offer.sequence, 9u);
        session.pendingTime = now() - c.age; // as if the commit came this much later
        // The commit names the offer by its serial, which travels in the host time field; the
        // request id stays in the sequence.
        ASSERT_TRUE(handle(ov::upstreamWord(ov::tags::TWR3, uint32_t(offer.hostTime))));
        const ov::Header h = reply();
        EXPECT_EQ(h.sequence, 9u);
        EXPECT_EQ(h.flags, c.applied ? 0x1u : 0x8u);
        EXPECT_EQ(engine.routeFlag.isSet(), c.applied);
        if (c.applied) {
            ASSERT_TRUE(engine.applyMonitorRoute(false, engine.controlWord.load(), false));
        }
    }
}

TEST_F(RouteControlTest, OfferSerialsAreUniqueAcrossEngines) {
    Engine other;
    other.connected.exchange(true);
    Engine::RouteSession otherSession{};
    int otherPair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, otherPair), 0);
    auto offer = [](Engine& e, Engine::RouteSession& s, int fd, int peer) {
        EXPECT_TRUE(e.handleUpstreamWord(fd, ov::upstreamWord(ov::tags::TWR1, 0), s, e.hostNow()));
        uint8_t bytes[56];
        EXPECT_TRUE(ovtest::readExactly(peer, bytes, 56, 1000ms));
        EXPECT_TRUE(e.handleUpstreamWord(fd, ov::upstreamWord(ov::tags::TWR2, 4), s, e.hostNow()));
        EXPECT_TRUE(ovtest::readExactly(peer, bytes, 56, 1000ms));
        const ov::Header h = ov::decodeHeader(bytes);
        EXPECT_EQ(std::memcmp(h.tag, "2CWT", 4), 0);
        return h.hostTime;
    };
    // The engines take turns, so counters kept per engine would give the first two offers the same
    // serial. With one counter the three are consecutive, such as 7, 8 and 9.
    const uint64_t a = offer(engine, session, pair[0], pair[1]);
    const uint64_t b = offer(other, otherSession, otherPair[0], otherPair[1]);
    const uint64_t c = offer(engine, session, pair[0], pair[1]);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    EXPECT_EQ(b, a + 1) << "one counter for the whole process";
    EXPECT_EQ(c, b + 1);
    ::close(otherPair[0]);
    ::close(otherPair[1]);
}

TEST_F(RouteControlTest, FailedRepliesReturnFalseWithoutASignal) {
    subscribe();
    ::close(pair[1]);
    pair[1] = -1;
    // Writing to a stream socket whose peer is gone raises SIGPIPE by default, which would end the
    // test program, so the failure has to come back as the return value alone.
    EXPECT_FALSE(handle(ov::upstreamWord(ov::tags::TWR1, 0)));
    EXPECT_FALSE(handle(0x1234)); // clock ping
    EXPECT_FALSE(engine.clockSynced.load()) << "an unsent reply does not count";
    EXPECT_TRUE(handle(ov::upstreamWord(ov::tags::TWR4, 3))) << "a cancel sends nothing";
    EXPECT_FALSE(engine.sendRouteState(pair[0], 1, 0, 0));
}

TEST_F(RouteControlTest, StoppingEndsEverySend) {
    subscribe();
    // The peer stays open, so the failures below come from the stop flag and not from the socket.
    engine.stopping.exchange(true);
    EXPECT_FALSE(handle(0x1234));
    EXPECT_FALSE(engine.sendRouteState(pair[0], 0, 0, 0));
    EXPECT_TRUE(nothingSent());
    EXPECT_FALSE(engine.applyMonitorRoute(false, engine.controlWord.load(), true));
    engine.stopping.exchange(false); // the destructor sets it again
}

TEST_F(RouteControlTest, PacketLongerThanASlotIsNotSent) {
    ov::Packet p;
    p.header = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
    p.header.frames = 257;
    EXPECT_FALSE(engine.sendPacket(pair[0], p));
    EXPECT_TRUE(nothingSent());
    p.header.frames = 256;
    // 256 frames of two floats are 512 values, 2048 bytes after the 56-byte header. The values all
    // differ, so shifted audio would not compare equal.
    for (int i = 0; i < 512; ++i) p.audio[i] = float(i);
    ASSERT_TRUE(engine.sendPacket(pair[0], p));
    std::vector<uint8_t> bytes(56 + 2048);
    ASSERT_TRUE(ovtest::readExactly(pair[1], bytes.data(), bytes.size(), 1000ms));
    EXPECT_EQ(std::memcmp(bytes.data() + 56, p.audio, 2048), 0);
}

// One engine state, one request and its outcome. The word stored is also the one passed as
// expected, so no case fails for being out of date.
struct ApplyCase {
    const char* name;
    uint64_t word; // control word, and what is passed as expected
    bool on, fromApp, connected;
    int rate;
    bool result;
};

TEST(ApplyMonitorRoute, RulesByState) {
    const uint64_t link = Engine::kLink, route = Engine::kRoute;
    // Who asks and which way both matter: with the link off the view may still go back to DAW but
    // the app may not, and going to iOS needs a connection while going to DAW does not.
    const ApplyCase cases[] = {
        {"to iOS", link, true, true, true, 48000, true},
        {"to iOS from the view", link, true, false, true, 48000, true},
        {"to iOS, not connected", link, true, false, false, 48000, false},
        {"to iOS at 22050 Hz", link, true, true, true, 22050, false},
        {"to iOS, link off", 0, true, false, true, 48000, false},
        {"to DAW, link off, from the view", route, false, false, false, 48000, true},
        {"to DAW, link off, from the app", route, false, true, true, 48000, false},
        {"to DAW, not connected", link | route, false, true, false, 48000, true},
        {"bypassed", link | Engine::kBypass, true, false, true, 48000, false},
        {"offline", link | Engine::kOffline | route, false, false, true, 48000, false},
        {"protected", link | Engine::kProtect | route, false, true, true, 48000, false},
        {"same route again", link, false, true, true, 48000, true},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.controlWord.store(c.word);
        e.connected.exchange(c.connected);
        e.sampleRate.exchange(c.rate);
        const uint32_t revision = e.statusRevision.load();
        EXPECT_EQ(e.applyMonitorRoute(c.on, c.word, c.fromApp), c.result);
        const uint64_t after = e.controlWord.load();
        if (c.result) {
            // Adding 32 raises the count and leaves the five flag bits alone; the route bit is
            // then set as asked. Repeating the same route still makes the word grow by 32.
            EXPECT_EQ(after, ((c.word + 32) & ~route) | (c.on ? route : 0)) << "one change, even to the same value";
            const bool turnedOff = (c.word & route) && !c.on;
            EXPECT_EQ(e.statusRevision.load(), revision + (turnedOff ? 1 : 0));
        } else {
            EXPECT_EQ(after, c.word);
            EXPECT_EQ(e.statusRevision.load(), revision);
        }
    }
}

TEST(ApplyMonitorRoute, AppNeverRetriesTheViewDoes) {
    Engine e;
    e.connected.exchange(true);
    const uint64_t stale = e.controlWord.load();
    // The two changes cancel out in the flags but not in the count, so the word is now `stale` +
    // 64. Comparing flags alone would miss this.
    e.setFlag(e.protectFlag, true);
    e.setFlag(e.protectFlag, false); // the word moved on since `stale` was read
    EXPECT_FALSE(e.applyMonitorRoute(true, stale, true));
    EXPECT_FALSE(e.routeFlag.isSet());
    EXPECT_TRUE(e.applyMonitorRoute(true, stale, false));
    EXPECT_TRUE(e.routeFlag.isSet());
}

TEST(ApplyMonitorRoute, TracesOnlyRealChanges) {
    const std::string dir = ovtest::makeTempDir("route-trace-");
    {
        Engine e;
        e.tracePath = dir + "/trace";
        e.connected.exchange(true);
        // A new engine is at DAW, so this call succeeds but changes nothing and writes no line.
        // The second writes route_ios 1, the third repeats the route silently, and the fourth
        // writes route_ios 0.
        EXPECT_TRUE(e.applyMonitorRoute(false, e.controlWord.load(), false));
        EXPECT_TRUE(e.applyMonitorRoute(true, e.controlWord.load(), false));
        EXPECT_TRUE(e.applyMonitorRoute(true, e.controlWord.load(), true));
        EXPECT_TRUE(e.applyMonitorRoute(false, e.controlWord.load(), true));
    }
    std::ifstream in(dir + "/trace");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "route_ios 1\nroute_ios 0\n");
    ovtest::removeTree(dir);
}

// The view and the app racing on the route while the host toggles protection: every
// successful swap is one change of 32, none is lost.
TEST(ApplyMonitorRoute, RacingWritersLoseNoChange) {
    Engine e;
    e.connected.exchange(true);
    std::atomic<uint64_t> changes{0}, routeChanges{0};
    std::atomic<bool> go{false}, toggled{false};
    // Every protect toggle is a change, and the last one leaves the engine unprotected, so the
    // route writers, which keep going until the toggles are over, always get some changes in,
    // however the threads are scheduled.
    auto protect = [&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 20000; ++i)
            if (e.setFlag(e.protectFlag, !(i & 1))) changes.fetch_add(1);
        toggled.store(true);
    };
    auto route = [&](bool fromApp) {
        while (!go.load()) std::this_thread::yield();
        bool mine = false;
        // A writer also goes on until it has one success of its own; without that the final check
        // for at least 2 route changes could fail by chance.
        for (int i = 0; i < 20000 || !toggled.load() || !mine; ++i) {
            const bool on = fromApp ? !(i & 1) : (i & 1);
            if (e.applyMonitorRoute(on, e.controlWord.load(), fromApp)) {
                changes.fetch_add(1);
                routeChanges.fetch_add(1);
                mine = true;
            }
        }
    };
    std::thread a(route, false), b(route, true), c(protect);
    go.store(true);
    a.join();
    b.join();
    c.join();
    // Read after the joins, when both sides are final. A swap that overwrote another would leave
    // the word's count below the number of reported successes.
    EXPECT_EQ(e.controlWord.load() >> 5, changes.load());
    EXPECT_EQ(changes.load() - routeChanges.load(), 20000u);
    EXPECT_GE(routeChanges.load(), 2u);
}

} // namespace
