/*
 * Feeds the engine blocks through process() and checks the samples, the queued packets and the
 * status revision that result. Path holds an engine and a transport position that moves on with
 * each block, so a test creates a discontinuity only by changing the position, the flags or the
 * engine's settings. Settings are stored before the block that should pick them up, and the output
 * overwrites the input, so a test that needs the dry signal copies it first. The last two tests
 * build their own engines, to compare two processing paths and to run the packet ring against a
 * real consumer thread.
 */
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kPlayingAt = 0x80000000u | 0x10u | 0x1u | 0x4u; // transport, playing, position valid

// Both channels have the same length, which process() relies on because it gets a single frame
// count for the two pointers.
struct Block {
    std::vector<float> left, right;
    explicit Block(size_t n, float value = 0.0f) : left(n, value), right(n, value) {}
    size_t size() const { return left.size(); }
};

// The test framework builds a new fixture for each test, so engine state never leaks between
// tests. Tests that loop over cases replace the engine themselves.
class Path : public ::testing::Test {
protected:
    std::unique_ptr<ov::Engine> engine = std::make_unique<ov::Engine>();
    int64_t position = 0;
    // Stays fixed from block to block; the tests look only at how packet times are derived from it
    // within one block.
    uint64_t hostTime = 1'000'000'000ull;

    ov::Header header(uint32_t flags = kPlayingAt) {
        ov::Header h = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
        h.flags = flags;
        h.samplePosition = position;
        h.hostTime = hostTime;
        return h;
    }

    // One block in place, with a transport that plays on continuously.
    void run(Block& b, uint32_t flags = kPlayingAt) {
        // Input and output are the same buffers, so after the call the block holds what the engine
        // put out.
        float* ch[2] = {b.left.data(), b.right.data()};
        engine->process(ch, ch, int(b.size()), header(flags));
        position += int64_t(b.size());
    }

    // A signal whose every sample is distinct, so any misplaced frame shows.
    static Block ramp(size_t n, size_t offset) {
        Block b(n);
        for (size_t i = 0; i < n; ++i) {
            // The values run from 1/16384 to 9973/16384 and then repeat. They are exact in a
            // float, so results can be compared with ==, and never zero, so they cannot be
            // mistaken for silence. The right channel is the negative of the left, which exposes
            // swapped channels.
            b.left[i] = float((offset + i) % 9973 + 1) / 16384.0f;
            b.right[i] = -b.left[i];
        }
        return b;
    }

    // Plays the consumer by marking all queued packets as read. This is fine here because no other
    // thread touches the ring.
    void drain() { engine->readIndex.store(engine->writeIndex.load()); }
};

// The fade lasts 5 ms in whole frames, rounded down: 44100 / 200 = 220.5 gives 220.
struct FadeCase {
    int32_t rate;
    uint32_t fadeFrames;
};

class RouteFade : public Path, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(RouteFade, GainReachesExactlyZeroAndOneAtTheLastFadeFrame) {
    const FadeCase c = GetParam();
    engine->sampleRate.store(c.rate);
    Block warm(512, 1.0f);
    run(warm);
    ASSERT_EQ(warm.left[511], 1.0f);

    engine->setFlag(engine->routeFlag, true);
    // Twice the fade length, so the second half shows that the gain stays at zero once it gets
    // there.
    Block down(2 * c.fadeFrames, 1.0f);
    run(down);
    const float step = 1.0f / float(c.fadeFrames);
    // The first frame is already attenuated: at 48000 Hz frame 0 has gain 239/240 and frame 238
    // has 1/240. Rounding is tolerated on the way down, but frame 239 must be exactly zero.
    for (uint32_t i = 0; i + 1 < c.fadeFrames; ++i) {
        ASSERT_GT(down.left[i], 0.0f) << i;
        ASSERT_NEAR(down.left[i], 1.0f - float(i + 1) * step, 1e-4f) << i;
    }
    EXPECT_EQ(down.left[c.fadeFrames - 1], 0.0f);
    EXPECT_EQ(down.right[2 * c.fadeFrames - 1], 0.0f);

    engine->setFlag(engine->routeFlag, false);
    Block up(2 * c.fadeFrames, 1.0f);
    run(up);
    EXPECT_LT(up.left[c.fadeFrames - 2], 1.0f);
    // Gain must land on exactly 1, not just near it, or the signal would stay slightly altered
    // after the fade.
    EXPECT_EQ(up.left[c.fadeFrames - 1], 1.0f);
    EXPECT_EQ(up.left[2 * c.fadeFrames - 1], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, RouteFade,
                         ::testing::Values(FadeCase{48000, 240}, FadeCase{44100, 220}, FadeCase{192000, 960},
                                           FadeCase{8000, 40}),
                         [](const auto& p) { return std::to_string(p.param.rate); });

TEST_F(Path, RouteBitMarksPacketsOfBlocksBegunWithTheFlag) {
    engine->connected.store(true);
    Block a(300);
    run(a);
    engine->setFlag(engine->routeFlag, true);
    Block b(300);
    run(b);
    // Each 300-frame block makes two packets, of 256 and 44 frames, so slots 0 and 1 belong to the
    // first block and slots 2 and 3 to the second. The bit is set from the block's first packet,
    // while the fade is still running.
    EXPECT_EQ(engine->ring[0].header.flags & 0x2u, 0u);
    EXPECT_EQ(engine->ring[1].header.flags & 0x2u, 0u);
    EXPECT_EQ(engine->ring[2].header.flags & 0x2u, 0x2u);
    EXPECT_EQ(engine->publishedFlags.load() & 0x2u, 0x2u);
    // Only the first packet of a block carries the position word, and the route bit is in the low bits.
    EXPECT_EQ(engine->ring[3].header.flags, (kPlayingAt | 0x2u) & 0x3Fu);
}

// The expected frames are rate * ms / 1000, rounded to nearest: 22050 Hz at 10 ms is 220.5 and
// gives 221. Negative delays count as 0 and long ones stop at 250 ms, so 300 ms at 48000 Hz gives
// 12000 frames, not 14400.
struct DelayCase {
    int32_t rate;
    int32_t ms;
    size_t frames;
};

class AlignDelay : public Path, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(AlignDelay, OutputIsTheInputDelayedAfterASilentLeadIn) {
    const DelayCase c = GetParam();
    engine->sampleRate.store(c.rate);
    engine->alignEnabled.store(true);
    engine->delayMs.store(c.ms);
    const size_t total = c.frames + 3000;
    std::vector<float> in, out;
    size_t done = 0;
    std::mt19937 rng(7);
    while (done < total) {
        // Sizes from 1 to 700 put block edges at varied places in the delay line; the fixed seed
        // makes a failure repeatable.
        const size_t n = std::min<size_t>(total - done, 1 + rng() % 700);
        Block b = ramp(n, done);
        in.insert(in.end(), b.left.begin(), b.left.end());
        run(b);
        out.insert(out.end(), b.left.begin(), b.left.end());
        done += n;
    }
    for (size_t k = 0; k < total; ++k) {
        // The delay is set before the first block, so there is no earlier delay to slide from:
        // exact silence, then the input bit for bit.
        const float expected = k < c.frames ? 0.0f : in[k - c.frames];
        ASSERT_EQ(out[k], expected) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, AlignDelay,
                         ::testing::Values(DelayCase{48000, 100, 4800}, DelayCase{44100, 1, 44},
                                           DelayCase{48000, 300, 12000}, DelayCase{192000, 250, 48000},
                                           DelayCase{48000, -5, 0}, DelayCase{22050, 10, 221}),
                         [](const auto& p) {
                             // Test names may hold only letters, digits and underscores, so a
                             // minus sign cannot appear and the negative delay is named as 0.
                             return std::to_string(p.param.rate) + "_" + std::to_string(p.param.ms < 0 ? 0 : p.param.ms);
                         });

TEST_F(Path, DelayChangeSlidesOverFadeFramesOnceHistorySuffices) {
    engine->alignEnabled.store(true);
    std::vector<float> in;
    auto feed = [&](size_t n) {
        Block b = ramp(n, in.size());
        in.insert(in.end(), b.left.begin(), b.left.end());
        run(b);
        return b;
    };
    // These 2000 frames of history are more than the 480 the new delay needs, so the slide can
    // start with the very next block.
    feed(1000);
    feed(1000);
    engine->delayMs.store(10); // 480 frames
    const size_t start = in.size();
    Block b = feed(1000);
    const float step = 1.0f / 240.0f;
    for (uint32_t i = 0; i < 240; ++i) {
        const float y = in[start + i];
        const float z = in[start + i - 480];
        const uint32_t slide = 240 - i;
        // The slide counts down from 240 to 1 and mixes from the old delay (y) to the new one (z):
        // frame 0 takes 1/240 of z, frame 238 takes 239/240. The last frame is z itself, free of
        // rounding. The comparison is exact, so this expression must keep the order of the
        // engine's float operations.
        const float expected = slide == 1 ? z : y + (z - y) * (float(241 - slide) * step);
        ASSERT_EQ(b.left[i], expected) << i;
    }
    for (size_t i = 240; i < 1000; ++i) ASSERT_EQ(b.left[i], in[start + i - 480]) << i;
}

TEST_F(Path, LongerDelayWaitsForHistory) {
    engine->alignEnabled.store(true);
    engine->delayMs.store(0);
    Block first = ramp(100, 0);
    run(first); // discontinuity: line empty
    engine->delayMs.store(100); // 4800 frames, more than the line holds yet
    Block second = ramp(1000, 100);
    run(second);
    // Only 1100 frames have gone in by now, fewer than the 4800 needed, so the old delay stays in
    // force and no slide has begun.
    EXPECT_EQ(engine->delayCurrent, 0u);
    EXPECT_EQ(engine->delaySlide, 0u);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(second.left[i], float((100 + i) % 9973 + 1) / 16384.0f);
}

TEST_F(Path, ThousandFramesMakeFourPackets) {
    engine->connected.store(true);
    position = 5000;
    Block b = ramp(1000, 0);
    // The packets must carry the input, so it is copied before run() overwrites the block.
    const Block dry = b;
    const uint32_t flags = kPlayingAt | 0x6040u; // bar and beat bits present
    run(b, flags);
    ASSERT_EQ(engine->writeIndex.load(), 4u);
    const uint32_t frames[4] = {256, 256, 256, 232};
    for (uint32_t p = 0; p < 4; ++p) {
        const ov::Header& h = engine->ring[p].header;
        EXPECT_EQ(h.frames, frames[p]);
        EXPECT_EQ(h.sequence, uint64_t(p));
        EXPECT_EQ(h.rate, 48000u);
        // The bar and beat bits (0x6040) lie above the low six bits, so packets after the first
        // lose them.
        EXPECT_EQ(h.flags, p == 0 ? flags : (flags & 0x3Fu));
        // Multiplying before dividing keeps rounding errors from adding up: packet 1 is 5333333 ns
        // after the block's start and packet 3 exactly 16000000 ns.
        EXPECT_EQ(h.hostTime, hostTime + uint64_t(p) * 256u * 1000000000ull / 48000u);
        EXPECT_EQ(h.samplePosition, 5000 + int64_t(p) * 256);
        EXPECT_EQ(engine->slotRevision[p], engine->statusRevision.load());
        for (uint32_t i = 0; i < h.frames; ++i) {
            ASSERT_EQ(engine->ring[p].audio[2 * i], dry.left[p * 256 + i]);
            ASSERT_EQ(engine->ring[p].audio[2 * i + 1], dry.right[p * 256 + i]);
        }
    }
}

TEST_F(Path, StoppedTransportKeepsTheBlockPosition) {
    engine->connected.store(true);
    position = 777;
    Block b(600);
    run(b, 0x80000000u | 0x10u | 0x4u);
    // With the playing bit clear the position does not advance inside the block, so the packets of
    // 256, 256 and 88 frames all carry 777.
    for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(engine->ring[p].header.samplePosition, 777);
}

TEST_F(Path, FullRingDropsAndSkipsTheSequenceNumber) {
    engine->connected.store(true);
    // One packet per block fills all 1024 slots with sequence numbers 0 to 1023. The indices run
    // on without wrapping to the ring size, so the ring is full when they differ by 1024.
    for (int i = 0; i < 1024; ++i) {
        Block b(256);
        run(b);
    }
    ASSERT_EQ(engine->writeIndex.load(), 1024u);
    EXPECT_EQ(engine->dropped.load(), 0u);
    Block over(256);
    run(over);
    EXPECT_EQ(engine->dropped.load(), 1u);
    EXPECT_EQ(engine->writeIndex.load(), 1024u);
    drain();
    Block next(256);
    run(next);
    // The dropped packet used up number 1024, so the consumer can see the gap. Write index 1024
    // maps to slot 0 again.
    EXPECT_EQ(engine->ring[0].header.sequence, 1025u);
}

TEST_F(Path, NothingQueuedWhileDisconnectedOrAtAnUnstreamableRate) {
    Block a(512);
    run(a);
    EXPECT_EQ(engine->writeIndex.load(), 0u);
    engine->connected.store(true);
    engine->sampleRate.store(22050);
    Block b(512);
    run(b);
    EXPECT_EQ(engine->writeIndex.load(), 0u);
    // A packet that was never meant to be queued is not counted as dropped.
    EXPECT_EQ(engine->dropped.load(), 0u);
}

struct BreakCase {
    const char* name;
    int64_t jump;     // position of the second block relative to the expected continuation
    uint32_t flags;   // flags of the second block
    bool discontinuity;
};

class Timeline : public Path, public ::testing::WithParamInterface<BreakCase> {};

// With 400-frame blocks, a jump of 401 puts the new block 801 frames after the start of the
// previous one, two blocks plus one frame, which is still accepted; 802 is not. A jump of -401
// lands one frame before that start, which is allowed only with the looping bit 0x20. Without a
// valid position the jump is ignored.
TEST_P(Timeline, JumpsStartsAndStopsAreDiscontinuities) {
    const BreakCase c = GetParam();
    Block a(400);
    run(a);
    Block b(400);
    run(b);
    // Read after two blocks, so that whatever the engine's first block does to the revision is
    // left out of the difference.
    const uint32_t before = engine->statusRevision.load();
    position += c.jump;
    Block d(400);
    run(d, c.flags);
    EXPECT_EQ(engine->statusRevision.load() - before, c.discontinuity ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Timeline,
    ::testing::Values(BreakCase{"continuous", 0, kPlayingAt, false},
                      BreakCase{"forward_twice_plus_one", 401, kPlayingAt, false},
                      BreakCase{"forward_beyond", 402, kPlayingAt, true},
                      BreakCase{"backward", -401, kPlayingAt, true},
                      BreakCase{"backward_looping", -401, kPlayingAt | 0x20u, false},
                      BreakCase{"stop", 0, kPlayingAt & ~0x1u, true},
                      BreakCase{"no_transport", 5000, 0x80000000u, false},
                      BreakCase{"position_lost", 5000, kPlayingAt & ~0x4u, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Path, HostEventsAreDiscontinuities) {
    struct Event {
        const char* name;
        std::function<void(ov::Engine&)> apply;
    } events[] = {
        {"bypass", [](ov::Engine& e) { e.setFlag(e.bypassFlag, true); }},
        {"rate", [](ov::Engine& e) { e.sampleRate.store(44100); }},
        {"resync", [](ov::Engine& e) { e.resyncRequested.store(true); }},
    };
    for (const Event& ev : events) {
        engine = std::make_unique<ov::Engine>();
        Block a(256);
        run(a);
        const uint32_t before = engine->statusRevision.load();
        ev.apply(*engine);
        // The position carries on without a jump, so the event is the only possible cause of the
        // new revision.
        Block b(256);
        run(b);
        EXPECT_EQ(engine->statusRevision.load() - before, 1u) << ev.name;
    }
}

TEST_F(Path, BypassPassesDryAtOnceAndStillQueues) {
    // A row quantized in place (48 kHz · 8-bit) and a codec on the worker (MP3 · 320 kbps): the
    // selection stays, but a bypassed block is not auditioned.
    for (const int row : {25, 66}) {
        SCOPED_TRACE(row);
        engine = std::make_unique<ov::Engine>();
        position = 0;
        ASSERT_TRUE(engine->quality.choose(row, ov::DawOnly, 48000, 0));
        engine->connected.store(true);
        engine->alignEnabled.store(true);
        engine->delayMs.store(50);
        engine->setFlag(engine->routeFlag, true);
        // The 5120 frames outlast both the 50 ms delay (2400 frames) and the route fade (240), so
        // both are fully in force when the bypass comes and the dry output must appear without a
        // ramp.
        for (int i = 0; i < 10; ++i) {
            Block b = ramp(512, size_t(i) * 512);
            run(b);
        }
        ASSERT_EQ(ov::AIFAudition::jobIndex(engine->quality.audition.job.load()), row) << "auditioned before the bypass";
        drain();
        engine->setFlag(engine->bypassFlag, true);
        Block b = ramp(512, 5120);
        const Block dry = b;
        run(b);
        EXPECT_EQ(b.left, dry.left);
        EXPECT_EQ(b.right, dry.right);
        const uint32_t slot = (engine->writeIndex.load() - 1) % 1024;
        // The route flag is still set, but a bypassed block is not routed, so its packets must not
        // carry the bit.
        EXPECT_EQ(engine->ring[slot].header.flags & 0x2u, 0u);
        EXPECT_EQ(engine->quality.audition.job.load(), 0u);
        EXPECT_EQ(ov::qcode::dawIndex(engine->quality.code.load()), row);
    }
}

TEST_F(Path, ProtectedBlocksPassInputAndBumpRevisionOnce) {
    engine->connected.store(true);
    engine->setFlag(engine->routeFlag, true);
    engine->alignEnabled.store(true);
    engine->delayMs.store(20);
    Block warm = ramp(512, 0);
    run(warm);
    // The control word holds other bits too, so the protect bit is set and cleared atomically
    // without disturbing them.
    engine->controlWord.fetch_or(ov::Engine::kProtect);
    const uint32_t before = engine->statusRevision.load();
    const uint32_t queued = engine->writeIndex.load();
    for (int i = 0; i < 3; ++i) {
        Block b = ramp(300, size_t(i) * 300);
        const Block dry = b;
        run(b);
        EXPECT_EQ(b.left, dry.left);
        EXPECT_EQ(b.right, dry.right);
    }
    // Entering protection bumps the revision once, not once per block, and nothing is queued while
    // it lasts.
    EXPECT_EQ(engine->statusRevision.load() - before, 1u);
    EXPECT_EQ(engine->writeIndex.load(), queued);
    engine->controlWord.fetch_and(~ov::Engine::kProtect);
    Block after(300);
    run(after);
    EXPECT_EQ(engine->statusRevision.load() - before, 2u); // leaving protection is a discontinuity
}

TEST_F(Path, ZeroFrameBlocksChangeNothing) {
    Block a(256);
    run(a);
    const uint32_t rev = engine->statusRevision.load();
    const uint64_t seq = engine->sequence;
    // An empty or negative block must return before it consumes the request, or the resync would
    // be lost to a block with no audio.
    engine->resyncRequested.store(true);
    float* ch[2] = {a.left.data(), a.right.data()};
    engine->process(ch, ch, 0, header());
    engine->process(ch, ch, -5, header());
    EXPECT_EQ(engine->statusRevision.load(), rev);
    EXPECT_EQ(engine->sequence, seq);
    EXPECT_TRUE(engine->resyncRequested.load());
}

// The steady-state shortcut must give exactly what the per-frame rules give, through random
// block sizes, route switches, delay changes, bypass, transport jumps and resyncs.
TEST(SteadyState, ShortcutIsBitIdenticalToThePerFrameRules) {
    auto fast = std::make_unique<ov::Engine>();
    auto slow = std::make_unique<ov::Engine>();
    slow->steadyFastPath = false;
    for (ov::Engine* e : {fast.get(), slow.get()}) e->connected.store(true);
    std::mt19937 rng(2024);
    int64_t pos = 0;
    size_t offset = 0;
    for (int block = 0; block < 3000; ++block) {
        // Only 6 of the 40 values do anything, which leaves runs of undisturbed blocks in which
        // the shortcut can take effect.
        const int event = int(rng() % 40);
        for (ov::Engine* e : {fast.get(), slow.get()}) {
            switch (event) {
            case 0: e->setFlag(e->routeFlag, !e->routeFlag.isSet()); break;
            case 1: e->alignEnabled.store(!e->alignEnabled.load()); break;
            case 2: e->delayMs.store(int32_t(block * 7 % 260)); break;
            case 3: e->setFlag(e->bypassFlag, !e->bypassFlag.isSet()); break;
            case 4: e->resyncRequested.store(true); break;
            default: break;
            }
        }
        // Far beyond the tolerated two blocks plus one frame, as blocks here have at most 1100
        // frames.
        if (event == 5) pos += 100000;
        const size_t n = 1 + rng() % 1100;
        std::vector<float> l(n), r(n);
        for (size_t i = 0; i < n; ++i) {
            l[i] = std::sin(float(offset + i) * 0.01f);
            r[i] = std::cos(float(offset + i) * 0.013f);
        }
        std::vector<float> l2 = l, r2 = r;
        ov::Header h = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
        h.flags = kPlayingAt;
        h.samplePosition = pos;
        float* a[2] = {l.data(), r.data()};
        float* b[2] = {l2.data(), r2.data()};
        fast->process(a, a, int(n), h);
        slow->process(b, b, int(n), h);
        // Comparing bytes is stricter than comparing floats, as it also tells 0.0 from -0.0.
        ASSERT_EQ(std::memcmp(l.data(), l2.data(), n * sizeof(float)), 0) << "block " << block;
        ASSERT_EQ(std::memcmp(r.data(), r2.data(), n * sizeof(float)), 0) << "block " << block;
        // Comparing internal state as well catches a divergence in the block where it starts, even
        // if it is not audible yet.
        ASSERT_EQ(fast->routeGain, slow->routeGain);
        ASSERT_EQ(fast->delayCurrent, slow->delayCurrent);
        ASSERT_EQ(fast->delayFill, slow->delayFill);
        pos += int64_t(n);
        offset += n;
        // Emptying both rings after each block, which makes at most 5 packets, keeps them from
        // filling up.
        for (ov::Engine* e : {fast.get(), slow.get()}) e->readIndex.store(e->writeIndex.load());
    }
}

// The link thread's side of the ring, run for real against the audio thread: every packet
// arrives once, in order, with the audio that went in.
TEST(RingHandOff, ConsumerSeesEveryPacketInOrder) {
    auto e = std::make_unique<ov::Engine>();
    e->connected.store(true);
    std::atomic<bool> done{false};
    // Plain variables are enough: only the consumer uses them while it runs, and join() makes its
    // writes visible to the checks below.
    uint64_t expected = 0;
    bool inOrder = true;
    std::thread consumer([&] {
        for (;;) {
            // `done` first: once it is seen, the index loaded after it covers every packet, so
            // the loop stops only with the ring drained.
            const bool finished = done.load();
            // Acquire keeps the packet reads below from moving ahead of this load. The read index
            // can be loaded relaxed because only this thread writes it.
            const uint32_t w = e->writeIndex.load(std::memory_order_acquire);
            uint32_t r = e->readIndex.load(std::memory_order_relaxed);
            if (r == w) {
                if (finished) break;
                std::this_thread::yield();
                continue;
            }
            const ov::Packet& p = e->ring[r % 1024];
            if (p.header.sequence != expected || p.audio[0] != float(expected % 1000)) inOrder = false;
            ++expected;
            // Released after the packet has been read, so the producer cannot see the slot as free
            // while it is still in use.
            e->readIndex.store(r + 1, std::memory_order_release);
        }
    });
    // Each 256-frame block makes one packet whose left samples are i % 1000, so the consumer can
    // check the audio against the sequence number. The producer waits while more than 1000 packets
    // are unread, which keeps the 1024-slot ring from filling and the drop count at zero.
    for (int i = 0; i < 20000; ++i) {
        std::vector<float> l(256, float(uint64_t(i) % 1000)), r(256);
        float* ch[2] = {l.data(), r.data()};
        ov::Header h = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
        while (e->writeIndex.load() - e->readIndex.load() > 1000) std::this_thread::yield();
        e->process(ch, ch, 256, h);
    }
    done.store(true);
    consumer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, 20000u);
    EXPECT_EQ(e->dropped.load(), 0u);
}

} // namespace
