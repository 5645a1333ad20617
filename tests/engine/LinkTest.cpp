// End to end: process → ring → link thread → fake usbmux daemon tunnel → app peer, and back.

#include "LinkFixture.h"

#include <fstream>
#include <random>
#include <sstream>

namespace linktest {
namespace {

using ovtest::AppPeerOptions;

// ---- Streaming -------------------------------------------------------------------------------

TEST_F(LinkTest, TenSecondsArriveInOrderSampleExactWithTheirHeaders) {
    connect();
    Feeder feeder(*engine);
    // The fixed seed repeats the same block sizes on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> size(1, 1100); // up to four full sub-blocks and a rest
    int64_t frames = 0;
    while (frames < 10 * 48000) {
        // The last block is trimmed to what remains, so that exactly 480000 frames enter and the
        // byte count below is exact.
        const int n = int(std::min<int64_t>(size(random), 10 * 48000 - frames));
        // Keeping the backlog short matters here because a packet that ages past the link's limit
        // is dropped, and a single drop would break the exact comparison with the feeder's record.
        ASSERT_TRUE(feeder.waitForBacklog(8));
        feeder.block(n);
        frames += n;
    }
    // The feeder records one expected header per sub-block, so a block of 300 frames counts as two
    // packets and this waits for packets, not blocks.
    ASSERT_TRUE(connection->waitForPcm(feeder.expected.size(), 10000ms));
    EXPECT_FALSE(connection->protocolError());
    EXPECT_EQ(engine->dropped.load(), 0u);

    const auto got = connection->pcm();
    // This must stop the test on a mismatch, because the loop indexes both vectors with the same
    // i.
    ASSERT_EQ(got.size(), feeder.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const ov::Header& a = got[i].header;
        const ov::Header& e = feeder.expected[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(std::memcmp(a.magic, "OVM1", 4), 0);
        ASSERT_EQ(a.sequence, e.sequence);
        ASSERT_EQ(a.frames, e.frames);
        ASSERT_EQ(a.rate, 48000u);
        // Only the first sub-block of a host block keeps all the transport flags. The following
        // ones keep the low bits and advance host time and sample position by their offset, as the
        // feeder's expected headers do.
        ASSERT_EQ(a.flags, e.flags);
        ASSERT_EQ(a.hostTime, e.hostTime);
        ASSERT_EQ(a.samplePosition, e.samplePosition);
        ASSERT_EQ(a.timecodeOrigin, 86400);
        ASSERT_EQ(a.frameRateCode, 5u);
        ASSERT_EQ(std::memcmp(a.tag, ov::kStreamTag, 4), 0);
        if (i > 0) {
            ASSERT_EQ(a.sequence, got[i - 1].header.sequence + 1) << "sequence numbers are consecutive";
        }
    }
    const auto bytes = connection->audioBytes();
    // Each frame is two 4-byte floats, so 480000 frames make 3840000 bytes.
    ASSERT_EQ(bytes.size(), size_t(10 * 48000 * 8));
    // Compared as a boolean so that a failure prints the message instead of millions of bytes.
    EXPECT_TRUE(bytes == feeder.bytes) << "the audio differs from what entered the plug-in";
    EXPECT_NE(engine->lastPacketTime.load(), 0u);
}

TEST_F(LinkTest, AppClosingEndsTheConnectionAndTheLinkReconnects) {
    auto first = connect();
    Feeder feeder(*engine);
    feeder.block(300);
    // 300 frames are split into two packets, so both must arrive before the last sequence number
    // is read.
    ASSERT_TRUE(first->waitForPcm(2, 2000ms));
    const uint64_t lastSequence = first->pcm().back().header.sequence;

    first->close();
    // Status and connected flag are separate atomics, so the wait asks for both before the rest of
    // the per-connection state is checked.
    ASSERT_TRUE(ovtest::waitUntil([&] { return engine->usbStatus.load() == -7 && !engine->connected.load(); }, 3000ms));
    EXPECT_EQ(engine->lastPacketTime.load(), 0u);
    EXPECT_FALSE(engine->clockSynced.load());
    EXPECT_FALSE(engine->quality.iosCapable.load());

    // Half a second later the next attempt reaches the app again.
    auto second = app.connection(1, 3000ms);
    ASSERT_TRUE(second);
    ASSERT_TRUE(ovtest::waitUntil([&] { return engine->connected.load(); }, 3000ms));
    EXPECT_EQ(engine->usbStatus.load(), 0);
    feeder.block(100);
    ASSERT_TRUE(second->waitForPcm(1, 2000ms));
    // Sequence numbers belong to the engine and not to the connection: they go on rising across a
    // reconnect, so the app can tell new audio from what it already had.
    EXPECT_GT(second->pcm().front().header.sequence, lastSequence);
}

// Packets left in the ring from before a connection (written here before the link starts, as the
// audio path leaves them when a connection ends with some unsent) are discarded when the next one
// begins, and not counted as drops: the app's stream starts with live audio.
TEST_F(LinkTest, PacketsQueuedBeforeAConnectionAreDiscardedUncounted) {
    // Sequence numbers 1000 to 1004 cannot be confused with live audio, which starts at 0 on this
    // fresh engine.
    for (uint32_t i = 0; i < 5; ++i) {
        ov::Packet& p = engine->ring[i];
        p.header = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
        p.header.frames = 16;
        p.header.rate = 48000;
        p.header.flags = ov::hflags::always;
        p.header.sequence = 1000 + i;
        p.header.hostTime = now() + 60000000000ull; // never too old to send
        // With a current revision, a supported rate and a host time in the future, none of the
        // usual slot checks would reject these packets. Only the discard at the start of a
        // connection can remove them.
        engine->slotRevision[i] = engine->statusRevision.load();
    }
    // The release store publishes the five filled slots to the link thread. It comes before
    // connect, which starts that thread, so the packets are already queued when the connection
    // begins.
    engine->writeIndex.store(5, std::memory_order_release);
    connect();
    Feeder feeder(*engine);
    feeder.block(300);
    ASSERT_TRUE(connection->waitForPcm(2, 2000ms));
    // A quiet interval gives a wrongly sent old packet time to show up before the count is taken.
    EXPECT_TRUE(connection->quietFor(100ms));
    const auto got = connection->pcm();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].header.sequence, 0u) << "a packet from before the connection was sent";
    EXPECT_EQ(got[1].header.sequence, 1u);
    EXPECT_EQ(engine->dropped.load(), 0u);
    EXPECT_EQ(engine->readIndex.load(), engine->writeIndex.load());
}

TEST_F(LinkTest, StalledAppDropsOldPacketsThenTheSendTimesOut) {
    connect();
    // The producer calls process from its own thread, so the ring keeps filling while this thread
    // waits. Its destructor stops that thread if an assertion leaves the test early, before
    // TearDown destroys the engine.
    RealtimeProducer producer(*engine);
    ASSERT_TRUE(connection->waitForPcm(20, 3000ms));

    // A stall long enough to hold the link in a send for well over 100 ms, short of 1 s.
    connection->pauseReading();
    ASSERT_TRUE(ovtest::waitUntil(
        [&] {
            // Zero means that no packet time is recorded, and is excluded because the subtraction
            // would otherwise look like a huge age.
            const uint64_t last = engine->lastPacketTime.load();
            return last != 0 && now() - last > 200000000ull;
        },
        5000ms));
    // Read before reading resumes, so that drops made as soon as the link gets free are counted as
    // new.
    const uint64_t droppedBefore = engine->dropped.load();
    connection->resumeReading();
    ASSERT_TRUE(ovtest::waitUntil([&] { return engine->dropped.load() > droppedBefore; }, 3000ms))
        << "packets that waited over 100 ms must be dropped, not sent";
    // What was already in the buffers arrives first, then the gap, then live audio again.
    const auto liveAfterAGap = [&] {
        const auto got = connection->pcm();
        // Looks for the first break in the sequence and asks for at least 20 packets from there
        // on. With the break at index 50, it holds once 70 packets have arrived.
        for (size_t i = 1; i < got.size(); ++i)
            if (got[i].header.sequence != got[i - 1].header.sequence + 1) return got.size() - i >= 20;
        return false;
    };
    EXPECT_TRUE(ovtest::waitUntil(liveAfterAGap, 5000ms)) << "the dropped packets leave a gap, then audio resumes";
    EXPECT_TRUE(engine->connected.load());
    // Still the first connection: the short stall cost packets, but the link did not hang up and
    // reconnect.
    EXPECT_EQ(app.connectionCount(), 1u);

    // A stall that does not end: the send time-out ends the connection.
    connection->pauseReading();
    EXPECT_TRUE(ovtest::waitUntil([&] { return !engine->connected.load() && engine->usbStatus.load() == -7; }, 10000ms));
    // The thread must be stopped before TearDown destroys the engine that it calls into.
    producer.halt();
}

TEST_F(LinkTest, OfflineRenderingDiscardsTheQueueUncounted) {
    connect();
    Feeder feeder(*engine);
    const uint32_t start = engine->writeIndex.load();
    const uint64_t droppedAtStart = engine->dropped.load();
    const uint32_t held = holdLinkInASend(feeder);
    const uint64_t droppedBefore = engine->dropped.load();
    // A link starved during the burst drops what aged meanwhile instead of sending it.
    const size_t sent = size_t(held - start + 1 - (droppedBefore - droppedAtStart));

    // Set while the link is stuck in the send, so that it finds the flag as soon as that send
    // completes and the whole queue is still there to discard.
    ASSERT_TRUE(engine->setFlag(engine->offlineFlag, true));
    connection->resumeReading();
    ASSERT_TRUE(ovtest::waitUntil([&] { return engine->readIndex.load() == engine->writeIndex.load(); }, 3000ms));
    EXPECT_EQ(engine->dropped.load(), droppedBefore) << "a discarded queue is not counted as drops";
    // Everything before the held slot went out, the held one completes, the rest is gone.
    ASSERT_TRUE(connection->waitForPcm(sent, 3000ms));
    // The count is only meaningful once nothing more is arriving; otherwise a packet sent from the
    // discarded queue could come in after the check.
    EXPECT_TRUE(connection->quietFor(200ms));
    EXPECT_EQ(connection->pcmCount(), sent);

    const uint32_t before = engine->writeIndex.load();
    feeder.block(512, 0, false);
    EXPECT_EQ(engine->writeIndex.load(), before) << "nothing is queued while offline";
    EXPECT_TRUE(engine->connected.load());
}

TEST_F(LinkTest, RouteChangeToDawDropsPacketsMadeForIos) {
    connect();
    // The route goes to iOS first, so that each packet queued below carries the route bit and
    // becomes out of date when the route goes back.
    ASSERT_TRUE(engine->applyMonitorRoute(true, engine->controlWord.load(), false));
    Feeder feeder(*engine);
    const uint32_t start = engine->writeIndex.load();
    const uint64_t droppedAtStart = engine->dropped.load();
    const uint32_t held = holdLinkInASend(feeder);
    const uint64_t droppedBefore = engine->dropped.load();
    const size_t sent = size_t(held - start + 1 - (droppedBefore - droppedAtStart));
    // What waits behind the held slot: with a write index of 600 and slot 40 in the send, 600 - 40
    // - 1 = 559 packets. The held one is excluded because its send has begun and will complete.
    const uint32_t queued = engine->writeIndex.load() - held - 1;

    ASSERT_TRUE(engine->applyMonitorRoute(false, engine->controlWord.load(), false));
    connection->resumeReading();
    ASSERT_TRUE(ovtest::waitUntil([&] { return engine->readIndex.load() == engine->writeIndex.load(); }, 3000ms));
    // Unlike the offline case, where the queue vanishes uncounted, a route change leaves each
    // packet to be examined, dropped and added to the count.
    EXPECT_EQ(engine->dropped.load() - droppedBefore, queued) << "each out-of-date packet is dropped and counted";
    ASSERT_TRUE(connection->waitForPcm(sent, 3000ms));
    EXPECT_TRUE(connection->quietFor(200ms));
    EXPECT_EQ(connection->pcmCount(), sent);
    for (const auto& r : connection->pcm()) EXPECT_TRUE(r.header.flags & ov::hflags::route);
}

// One slot written straight into the ring, as the audio path would, and whether it goes out.
struct SlotCase {
    const char* name;
    uint32_t rate;          // slot's rate
    int32_t engineRate;     // sampleRate while it is examined
    int revisionOffset;     // slotRevision relative to statusRevision
    uint64_t age;           // ns before now
    bool routeBit;          // made for iOS
    bool routeFlag, bypass; // engine state while it is examined
    // True means the app must receive the slot and the drop count must stand still; false means
    // the count must rise by exactly one and nothing may arrive.
    bool sent;
};

TEST_F(LinkTest, EachSlotCheckDropsWhatIsOutOfDate) {
    const SlotCase cases[] = {
        {"fresh", 48000, 48000, 0, 0, false, false, false, true},
        {"50 ms old", 48000, 48000, 0, 50000000, false, false, false, true},
        {"101 ms old", 48000, 48000, 0, 101000000, false, false, false, false},
        {"revision out of date", 48000, 48000, -1, 0, false, false, false, false},
        {"rate differs from the host's", 44100, 48000, 0, 0, false, false, false, false},
        {"rate not streamable", 22050, 22050, 0, 0, false, false, false, false},
        {"made for iOS, route to iOS", 48000, 48000, 0, 0, true, true, false, true},
        {"made for iOS, route now DAW", 48000, 48000, 0, 0, true, false, false, false},
        {"made for iOS, now bypassed", 48000, 48000, 0, 0, true, true, true, false},
        {"made for DAW, route now iOS", 48000, 48000, 0, 0, false, true, false, true},
    };
    connect();
    uint64_t sequence = 1000;
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine->sampleRate.exchange(c.engineRate);
        // Applied only on a difference, since setting the route that is already set would still
        // move the control word's change count.
        if (c.routeFlag != engine->routeFlag.isSet()) {
            if (c.routeFlag) ASSERT_TRUE(engine->applyMonitorRoute(true, engine->controlWord.load(), false));
            else ASSERT_TRUE(engine->applyMonitorRoute(false, engine->controlWord.load(), false));
        }
        // The result is ignored because the flag often has the wanted value already, and setFlag
        // then returns false.
        engine->setFlag(engine->bypassFlag, c.bypass);
        for (int attempt = 1;; ++attempt) {
            // Taken anew on each attempt, so that a retry is measured against its own start and
            // not against the drop that caused it.
            const uint64_t droppedBefore = engine->dropped.load();
            const size_t seenBefore = connection->pcmCount();

            const uint32_t wi = engine->writeIndex.load(std::memory_order_relaxed);
            // The write index keeps counting up and is reduced to a slot only here, so differences
            // between the two indices give the number of queued packets directly.
            const uint32_t slot = wi % ov::Engine::kRingSlots;
            ov::Packet& p = engine->ring[slot];
            p.header = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
            p.header.frames = 16;
            p.header.rate = c.rate;
            p.header.flags = ov::hflags::always | (c.routeBit ? ov::hflags::route : 0u);
            // Each attempt gets a fresh number, so the packet that arrives can be matched to this
            // attempt and not to an earlier case.
            p.header.sequence = ++sequence;
            p.header.hostTime = now() - c.age;
            // Read after the route and bypass changes above, which may move the revision, so that
            // offset 0 really is current. An offset of -1 converts to the largest uint32_t and the
            // addition wraps to one less than the current revision.
            engine->slotRevision[slot] = engine->statusRevision.load() + uint32_t(c.revisionOffset);
            // The slot and its revision must be complete before this release store, because the
            // link may examine them as soon as it sees the new index.
            engine->writeIndex.store(wi + 1, std::memory_order_release);

            // The read index moves past the slot whether it was sent or dropped, so this wait
            // serves both outcomes.
            ASSERT_TRUE(ovtest::waitUntil([&] { return engine->readIndex.load() == wi + 1; }, 2000ms));
            // A link that got to the slot only after it aged says nothing about the case: again.
            const bool aged = now() - p.header.hostTime > 100000000u;
            // Only a case that should be sent can be spoiled by a late link, and only if a drop
            // was counted. The fifth attempt is not repeated but falls through to the checks, so a
            // link that keeps dropping fails the test instead of looping.
            if (c.sent && aged && engine->dropped.load() != droppedBefore && attempt < 5) continue;
            if (c.sent) {
                ASSERT_TRUE(connection->waitForPcm(seenBefore + 1, 2000ms));
                EXPECT_EQ(connection->pcm().back().header.sequence, sequence);
                EXPECT_EQ(engine->dropped.load(), droppedBefore);
            } else {
                EXPECT_EQ(engine->dropped.load(), droppedBefore + 1);
                // A short silence, so that a packet sent in spite of the drop count would still be
                // noticed.
                EXPECT_TRUE(connection->quietFor(30ms));
                EXPECT_EQ(connection->pcmCount(), seenBefore);
            }
            break;
        }
    }
}

// ---- Connection life -------------------------------------------------------------------------

TEST_F(LinkTest, GreetingVariantsGiveTheirStatus) {
    struct Case {
        const char* name;
        AppPeerOptions::Greeting greeting;
        int wrongByte;
        int status; // 0 = accepted
    };
    std::vector<Case> cases;
    // Each of the eight greeting bytes is spoiled in turn, so a comparison that left one of them
    // out would be found. A wrong greeting ends with -9, a missing or incomplete one with -6.
    for (int b = 0; b < 8; ++b) cases.push_back({"one byte wrong", AppPeerOptions::Greeting::Wrong, b, -9});
    cases.push_back({"silent", AppPeerOptions::Greeting::None, 0, -6});
    cases.push_back({"three bytes, then silent", AppPeerOptions::Greeting::Partial, 0, -6});
    cases.push_back({"one byte at a time", AppPeerOptions::Greeting::Split, 0, 0});

    // The link is off when the thread starts, so no attempt can reach the app before the first
    // case has set its greeting.
    engine->setFlag(engine->linkFlag, false);
    engine->startUSB();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.wrongByte));
        AppPeerOptions o;
        o.greeting = c.greeting;
        o.wrongByte = c.wrongByte;
        app.setOptions(o);
        // Taken while the link is still off: the count so far is the index of the connection that
        // the next line causes.
        const size_t index = app.connectionCount();
        engine->setFlag(engine->linkFlag, true);
        auto conn = app.connection(index, 3000ms);
        ASSERT_TRUE(conn);
        if (c.status == 0) {
            EXPECT_TRUE(ovtest::waitUntil([&] { return engine->connected.load(); }, 3000ms));
        } else {
            // The status is checked before the hang-up, and the link is switched off only at the
            // end of the case, because switching it off resets the status to 0.
            EXPECT_TRUE(ovtest::waitUntil([&] { return engine->usbStatus.load() == c.status; }, 3000ms));
            EXPECT_TRUE(conn->waitForClose(2000ms)) << "the plug-in hangs up";
            EXPECT_EQ(conn->bytesReceived(), 0u) << "nothing is sent before a good greeting";
            EXPECT_FALSE(engine->connected.load());
        }
        engine->setFlag(engine->linkFlag, false);
        // Waits until the link is idle again. Otherwise the next case could change the greeting
        // while an attempt from this one is still running.
        ASSERT_TRUE(ovtest::waitUntil([&] { return engine->usbStatus.load() == 0 && !engine->connected.load(); }, 3000ms));
    }
}

TEST_F(LinkTest, ClearingTheLinkFlagClosesWithinAPass) {
    // Set before connect starts the link thread, which traces to this path, so the string is not
    // changed while that thread may read it.
    engine->tracePath = ovtest::makeTempDir("link-trace-") + "/trace";
    connect();
    engine->setFlag(engine->linkFlag, false);
    ASSERT_TRUE(connection->waitForClose(2000ms));
    EXPECT_FALSE(engine->connected.load());
    // A close asked for by the flag reports 0, both here and in the trace, where an app that goes
    // away leaves -7.
    EXPECT_EQ(engine->usbStatus.load(), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(app.connectionCount(), 1u) << "no attempt while the link is off";
    std::ifstream in(engine->tracePath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "request 0\nhello_ok 0\nclose 0\n");
    // The folder name is copied out before the reset, because the path belongs to the engine that
    // is about to be destroyed.
    const std::string dir = engine->tracePath.substr(0, engine->tracePath.rfind('/'));
    engine.reset();
    ovtest::removeTree(dir);
}

TEST_F(LinkTest, TraceOfAListenOnlyConnectionHasFourLines) {
    const std::string dir = ovtest::makeTempDir("link-trace-");
    engine->tracePath = dir + "/trace";
    connect();
    Feeder feeder(*engine);
    feeder.block(64);
    ASSERT_TRUE(connection->waitForPcm(1, 2000ms));
    connection->close();
    ASSERT_TRUE(ovtest::waitUntil([&] { return engine->usbStatus.load() == -7; }, 3000ms));
    engine.reset(); // within the half-second pause: no further attempt is traced
    std::ifstream in(dir + "/trace");
    std::stringstream text;
    text << in.rdbuf();
    // The value after first_pcm is the packet's rate, and the value after close is the status that
    // ended the connection.
    EXPECT_EQ(text.str(), "request 0\nhello_ok 0\nfirst_pcm 48000\nclose -7\n");
    ovtest::removeTree(dir);
}

TEST_F(LinkTest, AppNotRunningBacksOffHalfOneThenTwoSeconds) {
    const std::string dir = ovtest::makeTempDir("link-trace-");
    engine->tracePath = dir + "/trace";
    app.stop(); // nothing listens: the device refuses every connect
    engine->startUSB();
    // Each attempt asks the daemon for its devices once, so five requests enclose four pauses.
    // Their nominal sum is 5.5 s, which leaves room within the 10 s limit.
    ASSERT_TRUE(ovtest::waitUntil([&] { return daemon.requestCount("ListDevices") >= 5; }, 10000ms));
    EXPECT_EQ(engine->usbStatus.load(), -5);
    std::vector<uint64_t> times;
    for (const auto& r : daemon.requests())
        if (r.messageType == "ListDevices") times.push_back(r.time);
    // The bounds tell the schedules apart. Without doubling the second pause would last about 500
    // ms and miss its lower bound of 1000; without the cap the fourth would last 4000 ms and miss
    // its upper bound.
    const double expectedMs[] = {500, 1000, 2000, 2000};
    for (size_t i = 0; i < 4; ++i) {
        const double ms = double(times[i + 1] - times[i]) / 1e6;
        SCOPED_TRACE(i);
        // Each pause at least its own length and short of twice it: the doubling and the cap.
        EXPECT_GE(ms, expectedMs[i]);
        EXPECT_LT(ms, 2 * expectedMs[i]);
    }
    engine.reset();
    std::ifstream in(dir + "/trace");
    std::string label;
    int value = 0, errors = 0;
    // Lines are read as pairs of label and value, and labels other than error are passed over.
    while (in >> label >> value)
        if (label == "error") {
            EXPECT_EQ(value, -5);
            ++errors;
        }
    // At least five, since another attempt may fall between the wait above and the end of the
    // engine.
    EXPECT_GE(errors, 5);
    ovtest::removeTree(dir);
}

TEST_F(LinkTest, DestroyingTheEngineDuringTheGreetingWaitReturnsWithinASecond) {
    AppPeerOptions silent;
    silent.greeting = AppPeerOptions::Greeting::None;
    app.setOptions(silent);
    engine->startUSB();
    // The tunnel has reached the app, which says nothing, so the engine is destroyed while the
    // link is waiting for the greeting and not before an attempt has begun.
    ASSERT_TRUE(app.connection(0, 3000ms));
    const auto t0 = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
}

TEST_F(LinkTest, DestroyingTheEngineWhileStreamingJoinsPromptly) {
    connect();
    RealtimeProducer producer(*engine);
    ASSERT_TRUE(connection->waitForPcm(10, 2000ms));
    // Halted before the engine goes, because the producer thread calls process on it. Doing it
    // before the clock starts also keeps the producer's last period out of the measured time.
    producer.halt();
    const auto t0 = std::chrono::steady_clock::now();
    engine.reset();
    // Well under the half-second reconnect pause and the one-second socket time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
    EXPECT_TRUE(connection->waitForClose(2000ms));
}

// ---- Upstream words --------------------------------------------------------------------------

TEST_F(LinkTest, ClockPingIsEchoedWithNonDecreasingTimes) {
    const std::string dir = ovtest::makeTempDir("link-trace-");
    engine->tracePath = dir + "/trace";
    connect();
    EXPECT_FALSE(engine->clockSynced.load());
    // Before any subscription each word is a ping, even one that carries a quality tag, and so is
    // zero. The reply must repeat all 64 bits.
    const uint64_t words[] = {0x0123456789ABCDEFull, ov::upstreamWord(ov::tags::TWQ1, 7), 0};
    for (uint64_t w : words) {
        const uint64_t before = now();
        ASSERT_TRUE(connection->send(w));
        const ov::Header h = next();
        EXPECT_EQ(std::memcmp(h.magic, "OMC8", 4), 0);
        EXPECT_EQ(std::memcmp(h.tag, ov::kStreamTag, 4), 0);
        EXPECT_EQ(h.frames, 0u);
        EXPECT_EQ(h.rate, 0u);
        EXPECT_EQ(h.flags, 0u);
        EXPECT_EQ(h.sequence, w) << "the word is echoed as received";
        // The reply carries two times, and the checks put them in order: before <= hostTime <=
        // samplePosition <= now.
        EXPECT_GE(h.hostTime, before);
        EXPECT_GE(uint64_t(h.samplePosition), h.hostTime);
        EXPECT_LE(uint64_t(h.samplePosition), now());
        EXPECT_EQ(h.timecodeOrigin, 0);
        EXPECT_EQ(h.frameRateCode, 0u);
    }
    EXPECT_TRUE(engine->clockSynced.load());
    // Destroying the engine ends the connection and joins the thread, so the close line is in the
    // file before it is read. The three pings above must have left a single clock_ping line.
    engine.reset();
    std::ifstream in(dir + "/trace");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "request 0\nhello_ok 0\nclock_ping 0\nclose -7\n") << "traced once per connection";
    ovtest::removeTree(dir);
}

TEST_F(LinkTest, WordsSplitAtEveryBytePositionAreAssembled) {
    connect();
    for (size_t split = 1; split < 8; ++split) {
        SCOPED_TRACE(split);
        // The split position is part of the word, for example 0xA5A5000000000003 for 3, so a reply
        // left over from another round would not match.
        const uint64_t w = 0xA5A5000000000000ull | split;
        // The pause between the two parts makes it likely that the link reads an incomplete word
        // and has to keep the first bytes until the rest arrives.
        ASSERT_TRUE(connection->sendSplit(w, split, 15ms));
        EXPECT_EQ(next().sequence, w);
    }
}

TEST_F(LinkTest, FloodOfWordsIsAnsweredInOrderWhileStreaming) {
    connect();
    // Blocks of 64 frames at 48000 Hz come every 1.33 ms, 750 a second, so audio packets compete
    // with the replies on the same connection.
    RealtimeProducer producer(*engine, 64);
    std::vector<uint8_t> flood(8 * 2000);
    for (size_t i = 0; i < 2000; ++i) ov::encodeUpstream(0x5555000000000000ull + i, flood.data() + 8 * i);
    // All 2000 words go out as one run of 16000 bytes, so the link has to find the 8-byte
    // boundaries itself whatever sizes its reads return.
    ASSERT_TRUE(connection->sendBytes(flood.data(), flood.size()));
    ASSERT_TRUE(connection->waitForControl(2000, 20000ms));
    const auto replies = connection->control();
    // Word i ends in i, so the comparison shows that no reply is lost, doubled or out of order.
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(replies[i].header.sequence, 0x5555000000000000ull + i);
    EXPECT_GT(connection->pcmCount(), 0u);
    EXPECT_TRUE(engine->connected.load());
    producer.halt();
}

// ---- Route dialogue --------------------------------------------------------------------------

TEST_F(LinkTest, RouteSubscribeReportsTheStateWithTheFixedValues) {
    connect();
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 0)));
    const ov::Header h = next();
    EXPECT_EQ(std::memcmp(h.magic, "OMC8", 4), 0);
    // The tag is stored as a little-endian number, so the bytes of TWC1 appear in reverse order in
    // memory.
    EXPECT_EQ(std::memcmp(h.tag, "1CWT", 4), 0);
    EXPECT_EQ(h.frames, 0u);
    EXPECT_EQ(h.rate, 27u);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.sequence, 0u);
    EXPECT_EQ(h.hostTime, 0u);
    EXPECT_EQ(h.samplePosition, 3);
    EXPECT_EQ(h.timecodeOrigin, 1);
    EXPECT_EQ(h.frameRateCode, 0x20000u);
}

TEST_F(LinkTest, OnePhaseRouteRequests) {
    connect();
    subscribeRoute();
    // id 3 to iOS.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 7)));
    ov::Header h = next();
    EXPECT_EQ(tagOf(h), ov::tags::TWC1);
    EXPECT_EQ(h.sequence, 3u);
    EXPECT_EQ(h.flags, 0x1u);
    EXPECT_TRUE(engine->routeFlag.isSet());
    // Request id 0 is refused.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 0 * 2 + 0 + 1)));
    h = next();
    // Bit 0x1 shows that the route is still iOS and 0x8 that the request was refused. A refusal
    // thus reports the unchanged state as well.
    EXPECT_EQ(h.flags, 0x1u | 0x8u);
    EXPECT_TRUE(engine->routeFlag.isSet());
    // id 4 back to DAW: queued iOS packets become out of date.
    const uint32_t revision = engine->statusRevision.load();
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 8)));
    h = next();
    EXPECT_EQ(h.sequence, 4u);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_FALSE(engine->routeFlag.isSet());
    EXPECT_EQ(engine->statusRevision.load(), revision + 1);
    // Bypassed: refused, and the state says why.
    engine->setFlag(engine->bypassFlag, true);
    // This unasked message has to be taken off the queue first, or it would be mistaken for the
    // answer to the request below. Its sequence of 0 says that it answers no request.
    h = next(); // the route refresh reports the new flags first
    EXPECT_EQ(h.flags, 0x2u);
    EXPECT_EQ(h.sequence, 0u);
    // 11 is id 5 to iOS (5 * 2 + 1). The answer combines 0x2 for the bypass with 0x8 for the
    // refusal.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 11)));
    h = next();
    EXPECT_EQ(h.sequence, 5u);
    EXPECT_EQ(h.flags, 0x2u | 0x8u);
}

TEST_F(LinkTest, RouteRequestAtAnUnstreamableRateIsRefused) {
    engine->sampleRate.exchange(22050);
    connect();
    // The rate was changed before the connection, so the very first state already reports it as
    // 0x10.
    subscribeRoute(0x10);
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 7)));
    const ov::Header h = next();
    EXPECT_EQ(h.sequence, 3u);
    // 0x18 is the unsupported rate, 0x10, together with the refusal, 0x8.
    EXPECT_EQ(h.flags, 0x18u);
    EXPECT_FALSE(engine->routeFlag.isSet());
}

TEST_F(LinkTest, StaleRouteRequestIsRefused) {
    connect();
    subscribeRoute();
    // One byte goes out, and the other seven follow 2.1 s later. The word completes only then, but
    // its age counts from the first byte.
    ASSERT_TRUE(connection->sendSplit(ov::upstreamWord(ov::tags::TWR1, 7), 1, 2100ms));
    const ov::Header h = next();
    EXPECT_EQ(h.sequence, 3u);
    EXPECT_EQ(h.flags, 0x8u) << "a word whose first byte came over 2 s ago is stale";
    EXPECT_FALSE(engine->routeFlag.isSet());
}

TEST_F(LinkTest, PrepareAndCommitWithin300Ms) {
    connect();
    // Starting from iOS makes the request for DAW a real change, so the checks before and after
    // the commit can tell the two states apart.
    ASSERT_TRUE(engine->applyMonitorRoute(true, engine->controlWord.load(), false));
    subscribeRoute(0x1);
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 4))); // id 2 to DAW
    ov::Header offer = next();
    EXPECT_EQ(tagOf(offer), ov::tags::TWC2);
    EXPECT_EQ(std::memcmp(offer.tag, "2CWT", 4), 0);
    EXPECT_EQ(offer.sequence, 2u);
    EXPECT_EQ(offer.flags, 0x1u);
    // The offer carries its serial in hostTime, and the commit names it by its low 32 bits. This
    // ties the commit to one offer and not just to a request id.
    const uint64_t serial = offer.hostTime;
    EXPECT_NE(serial, 0u);
    EXPECT_TRUE(engine->routeFlag.isSet()) << "nothing changes before the commit";

    std::this_thread::sleep_for(20ms); // the exact 300 ms edge is the route handler's test
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR3, uint32_t(serial))));
    ov::Header h = next();
    EXPECT_EQ(tagOf(h), ov::tags::TWC1);
    EXPECT_EQ(h.sequence, 2u);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_FALSE(engine->routeFlag.isSet());

    // The same commit again is ignored: the next message is the answer to a ping.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR3, uint32_t(serial))));
    // Words are answered in order, so if the next message is this ping's echo, the repeated commit
    // before it sent nothing. That is quicker and firmer than waiting for silence.
    ASSERT_TRUE(connection->send(0x77));
    EXPECT_EQ(next().sequence, 0x77u);

    // A second prepare gets a new serial.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 13))); // id 6 to iOS
    offer = next();
    EXPECT_EQ(offer.sequence, 6u);
    // A new serial per offer keeps a late commit for the first one from accepting the second.
    EXPECT_NE(offer.hostTime, serial);
}

TEST_F(LinkTest, CommitAfter300MsIsRefused) {
    connect();
    subscribeRoute();
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 5))); // id 2 to iOS
    const ov::Header offer = next();
    ASSERT_EQ(tagOf(offer), ov::tags::TWC2);
    // 400 ms is clearly past the 300 ms limit, so scheduling delays can only make the commit later
    // and cannot turn the outcome round.
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR3, uint32_t(offer.hostTime))));
    const ov::Header h = next();
    EXPECT_EQ(h.sequence, 2u);
    // The late commit is answered, under the id of the request it belonged to, with the unchanged
    // route and the refusal bit.
    EXPECT_EQ(h.flags, 0x8u);
    EXPECT_FALSE(engine->routeFlag.isSet());
}

TEST_F(LinkTest, CancelledOfferCannotBeCommitted) {
    connect();
    subscribeRoute();
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 5)));
    const ov::Header offer = next();
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR4, 9))); // another id: no effect
    // A cancel carries the bare request id, 2, whereas the prepare carried 2 * 2 + 1 = 5. The
    // cancel for id 9 just before it must leave the offer standing.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR4, 2)));
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR3, uint32_t(offer.hostTime))));
    ASSERT_TRUE(connection->send(0x99));
    EXPECT_EQ(next().sequence, 0x99u) << "cancel and the ignored commit send nothing";
    EXPECT_FALSE(engine->routeFlag.isSet());
}

TEST_F(LinkTest, ProtectionBeforeTheCommitWithdrawsTheOffer) {
    connect();
    subscribeRoute();
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 5))); // id 2 to iOS
    const ov::Header offer = next();
    ASSERT_EQ(tagOf(offer), ov::tags::TWC2);
    ASSERT_TRUE(engine->setFlag(engine->protectFlag, true));
    // The withdrawal comes unasked, as a route state under the id of the open request: 0x4 for the
    // protection and 0x8 because the request is now refused.
    ov::Header h = next();
    EXPECT_EQ(tagOf(h), ov::tags::TWC1);
    EXPECT_EQ(h.sequence, 2u);
    EXPECT_EQ(h.flags, 0x4u | 0x8u);
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR3, uint32_t(offer.hostTime))));
    ASSERT_TRUE(connection->send(0x42));
    EXPECT_EQ(next().sequence, 0x42u) << "the withdrawn offer's commit is ignored";
    EXPECT_FALSE(engine->routeFlag.isSet());
}

TEST_F(LinkTest, ControlWordChangeTheAppCannotSeeAlsoWithdrawsTheOffer) {
    connect();
    subscribeRoute();
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 5)));
    ASSERT_EQ(tagOf(next()), ov::tags::TWC2);
    // The view sets the route it already has: the flags stay, the change count moves.
    ASSERT_TRUE(engine->applyMonitorRoute(false, engine->controlWord.load(), false));
    const ov::Header h = next();
    // The route flags are the same as before, so a comparison of those alone would send nothing.
    // The offer is tied to the whole control word, and the moved count is enough to withdraw it.
    EXPECT_EQ(h.sequence, 2u);
    EXPECT_EQ(h.flags, 0x8u);
}

TEST_F(LinkTest, AfterAPrepareOnePhaseRequestsAreRefused) {
    connect();
    subscribeRoute();
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 5)));
    ASSERT_EQ(tagOf(next()), ov::tags::TWC2);
    // Payload 7 is the request that succeeds in the one-phase test. Here it is refused only
    // because a prepare came first on this connection.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 7))); // id 3 to iOS, otherwise valid
    const ov::Header h = next();
    EXPECT_EQ(h.sequence, 3u);
    EXPECT_EQ(h.flags, 0x8u);
    EXPECT_FALSE(engine->routeFlag.isSet());
}

TEST_F(LinkTest, PrepareRefusals) {
    connect();
    subscribeRoute();
    // Prepare to iOS at an unstreamable rate.
    engine->sampleRate.exchange(22050);
    // The refresh caused by the new rate must be consumed before the prepare is sent, so that the
    // next message is the prepare's own answer.
    EXPECT_EQ(next().flags, 0x10u); // refresh
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 5)));
    ov::Header h = next();
    EXPECT_EQ(tagOf(h), ov::tags::TWC1);
    EXPECT_EQ(h.flags, 0x18u);
    // To DAW at that rate is fine.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 4)));
    EXPECT_EQ(tagOf(next()), ov::tags::TWC2);
    engine->sampleRate.exchange(48000);
    h = next(); // the rate change withdraws it
    // One message covers both effects: 0x10 is gone because the rate is supported again, and 0x8
    // reports the withdrawn offer.
    EXPECT_EQ(h.flags, 0x8u);
    // Request id 0.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR2, 1)));
    h = next();
    EXPECT_EQ(h.sequence, 0u);
    EXPECT_EQ(h.flags, 0x8u);
}

TEST_F(LinkTest, RouteWordsBeforeTheSubscribeAreClockPings) {
    connect();
    const uint64_t words[] = {ov::upstreamWord(ov::tags::TWR1, 7), ov::upstreamWord(ov::tags::TWR2, 5),
                              ov::upstreamWord(ov::tags::TWR3, 1), ov::upstreamWord(ov::tags::TWR4, 2),
                              ov::upstreamWord(ov::tags::TWQ1, 0), ov::upstreamWord(ov::tags::TWQ2, 0x10146)};
    // Each word must come back whole under the stream tag. A link that acted on one of them would
    // answer with another tag, or change the route or the app's capability checked below.
    for (uint64_t w : words) {
        ASSERT_TRUE(connection->send(w));
        const ov::Header h = next();
        EXPECT_EQ(std::memcmp(h.tag, ov::kStreamTag, 4), 0);
        EXPECT_EQ(h.sequence, w);
    }
    EXPECT_FALSE(engine->routeFlag.isSet());
    EXPECT_FALSE(engine->quality.iosCapable.load());
}

// ---- Quality dialogue ------------------------------------------------------------------------

class QualityLinkTest : public LinkTest {
protected:
    ov::Header subscribe() {
        connect();
        // The quality words are understood only after the route subscription; sent first, the word
        // below would be echoed as a clock ping.
        subscribeRoute();
        EXPECT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ1, 0)));
        return next();
    }
    uint16_t revision() const { return ov::qcode::revision(engine->quality.code.load()); }
};

TEST_F(QualityLinkTest, SubscribeSendsTheStateAndMarksTheAppCapable) {
    // A nonzero value is planted so that the zero checked below can only come from the
    // subscription resetting it.
    engine->quality.confirmed.exchange(123);
    const ov::Header h = subscribe();
    EXPECT_EQ(std::memcmp(h.magic, "OMC8", 4), 0);
    EXPECT_EQ(std::memcmp(h.tag, "1QWT", 4), 0);
    const uint64_t code = engine->quality.code.load();
    EXPECT_EQ(h.rate, 48000u);
    // The low 18 bits go out as they are stored: the DAW row in bits 0 to 7, the iOS row in 8 to
    // 15, linked in 16 and failed in 17. Bits 18 and 19 are not part of the code but are added to
    // the message.
    EXPECT_EQ(h.flags, uint32_t(code & 0x3FFFF));
    EXPECT_EQ(h.sequence, ov::qcode::revision(code));
    EXPECT_EQ(h.hostTime, 0u);
    EXPECT_EQ(h.frameRateCode, ov::QualityState::unavailable());
    EXPECT_TRUE(engine->quality.iosCapable.load());
    EXPECT_EQ(engine->quality.confirmed.load(), 0u);

    // The end of the connection forgets the app's capability.
    connection->close();
    ASSERT_TRUE(ovtest::waitUntil([&] { return !engine->connected.load(); }, 3000ms));
    EXPECT_FALSE(engine->quality.iosCapable.load());
}

TEST_F(QualityLinkTest, ChoiceWithTheCurrentRevisionApplies) {
    const ov::Header first = subscribe();
    const uint16_t rev = uint16_t(first.sequence);
    // The payload is the row, plus the target times 256, plus the revision times 65536. Target 1
    // changes the DAW row alone, so the selection is no longer linked.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ2, 70 + 1 * 256 + uint32_t(rev) * 65536)));
    const ov::Header h = next();
    const uint64_t code = engine->quality.code.load();
    EXPECT_EQ(ov::qcode::dawIndex(code), 70);
    EXPECT_FALSE(ov::qcode::linked(code));
    // An accepted choice moves the revision on, so a second choice based on the old state would no
    // longer match.
    EXPECT_EQ(h.sequence, ov::qcode::nextRevision(rev));
    EXPECT_EQ(h.flags & 0xFF, 70u);
    EXPECT_EQ(h.flags & (1u << 19), 0u) << "not refused";
    EXPECT_EQ(h.flags & (1u << 16), 0u) << "no longer linked";
    EXPECT_NE(h.flags & (1u << 18), 0u) << "the DAW audition does not run 70 yet";

    // While the host bypasses, nothing is auditioned on the DAW output, so nothing is "not ready":
    // every quality message from then on, up to the forced answer to a refused choice, has bit 18
    // clear (the route state the bypass also changes is skipped).
    engine->setFlag(engine->bypassFlag, true);
    // An accepted state might already have been sent, but a refusal forces an answer. It therefore
    // marks the end of the messages that the bypass can cause.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ2, 70 + 1 * 256))); // revision 0: refused
    for (int messages = 0;; ++messages) {
        ASSERT_LT(messages, 4) << "no answer to the refused choice";
        const ov::Header m = next();
        // Route states are skipped without ending the loop, but they count towards the limit of
        // four messages.
        if (tagOf(m) != ov::tags::TWQ1) continue;
        EXPECT_EQ(m.flags & 0xFFu, 70u);
        EXPECT_EQ(m.flags & (1u << 18), 0u) << "bit 18 while bypassed";
        if (m.flags & (1u << 19)) break;
    }
}

TEST_F(QualityLinkTest, ChoicesThatAreRefusedSayItAndChangeNothing) {
    const ov::Header first = subscribe();
    const uint16_t rev = uint16_t(first.sequence);
    const uint64_t before = engine->quality.code.load();
    // Each payload is wrong in one field only and right in the others, so each refusal can be put
    // down to that field.
    const uint32_t payloads[] = {
        70 + 256,                                    // revision 0
        70 + 256 + uint32_t(uint16_t(rev + 5)) * 65536, // a revision that does not match
        200 + 256 + uint32_t(rev) * 65536,           // no such row
        70 + 7 * 256 + uint32_t(rev) * 65536,        // no such target
    };
    for (uint32_t p : payloads) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ2, p)));
        const ov::Header h = next();
        EXPECT_NE(h.flags & (1u << 19), 0u);
        // The revision must stay where it was, which also keeps rev valid for the payloads still
        // to come.
        EXPECT_EQ(h.sequence, rev);
        EXPECT_EQ(engine->quality.code.load(), before);
    }
}

TEST_F(QualityLinkTest, ReportConfirmsTheIosSelection) {
    const ov::Header first = subscribe();
    const uint64_t code = engine->quality.code.load();
    // Wrong revision and stray bits (each of 9 to 15) are ignored, though each names the right
    // iOS row and would otherwise confirm. The ping's echo shows they were handled.
    std::vector<uint32_t> bad = {uint32_t(uint16_t(first.sequence + 1)) << 16,
                                 uint32_t(uint16_t(first.sequence - 1)) << 16};
    // Adds one report per stray bit, seven in all, each with the right revision and row 0, so that
    // the extra bit is the only reason to ignore it.
    for (uint32_t bit = 9; bit <= 15; ++bit) bad.push_back((uint32_t(first.sequence) << 16) | (1u << bit));
    for (uint32_t payload : bad) ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ3, payload)));
    // The ping is handled after the nine bad reports, so its echo shows that they have been
    // processed and that none of them was answered.
    ASSERT_TRUE(connection->send(0x30));
    EXPECT_EQ(next().sequence, 0x30u);
    EXPECT_EQ(engine->quality.confirmed.load(), 0u) << "an ignored report confirmed the code";
    // Then a good report: nothing changed in the code, so nothing is sent.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ3, uint32_t(first.sequence) << 16)));
    ASSERT_TRUE(connection->send(0x31));
    EXPECT_EQ(next().sequence, 0x31u);
    // The whole code is stored and not just the row, so a later change of the selection makes the
    // confirmation out of date by itself.
    EXPECT_EQ(engine->quality.confirmed.load(), code);
}

TEST_F(QualityLinkTest, FailureReportWhileLinkedFallsBackToDry) {
    const ov::Header first = subscribe();
    const uint16_t rev = uint16_t(first.sequence);
    // Target 0 is the linked choice and sets both rows: 70 in the low byte, 70 in the next one and
    // the linked bit, as the check below expects.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ2, 70 + 0 * 256 + uint32_t(rev) * 65536)));
    ov::Header h = next();
    const uint16_t chosen = uint16_t(h.sequence);
    ASSERT_EQ(h.flags & 0x1FFFF, 70u | (70u << 8) | (1u << 16));

    // Bit 8 turns the report into a failure, for row 70 at the revision that was just assigned.
    // With the revision from before the choice it would not match.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ3, 70 + 0x100 + uint32_t(chosen) * 65536)));
    h = next();
    const uint64_t code = engine->quality.code.load();
    EXPECT_EQ(ov::qcode::dawIndex(code), 0);
    EXPECT_EQ(ov::qcode::iosIndex(code), 0);
    EXPECT_TRUE(ov::qcode::linked(code));
    EXPECT_TRUE(ov::qcode::failed(code));
    EXPECT_EQ(ov::qcode::revision(code), ov::qcode::nextRevision(chosen));
    // Compared as a whole: both rows are 0, linked and failed are set, and neither the not-ready
    // nor the refused bit is present.
    EXPECT_EQ(h.flags, (1u << 16) | (1u << 17));
    EXPECT_EQ(h.sequence, ov::qcode::nextRevision(chosen));
}

TEST_F(QualityLinkTest, ChangesMadeInThePlugInAreSentUnasked) {
    const ov::Header first = subscribe();
    // Calls the quality state directly, as a change inside the plug-in would, and passes the
    // revision that it is based on. No word is sent to the link, which has to notice the new code
    // by itself.
    ASSERT_TRUE(engine->quality.choose(28, ov::DawOnly, 48000, unsigned(first.sequence)));
    const ov::Header h = next();
    EXPECT_EQ(h.flags & 0xFF, 28u);
    EXPECT_EQ(h.sequence, ov::qcode::nextRevision(uint16_t(first.sequence)));
    EXPECT_EQ(h.flags & (1u << 19), 0u);
}

TEST_F(QualityLinkTest, IosOnlyChoiceNeedsACapableApp) {
    const ov::Header first = subscribe();
    // Target 2 sets the iOS row alone, so 84 appears in bits 8 to 15. The subscription above is
    // what marked the app as capable, and without it the choice would have no receiver.
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ2, 84 + 2 * 256 + uint32_t(first.sequence) * 65536)));
    const ov::Header h = next();
    EXPECT_EQ(h.flags & (1u << 19), 0u);
    EXPECT_EQ((h.flags >> 8) & 0xFF, 84u);
    EXPECT_EQ(ov::qcode::iosIndex(engine->quality.code.load()), 84);
}

} // namespace
} // namespace linktest
