// Single odd blocks through the engine with the real worker: a host block longer than the
// audition ring, blocks longer than those played before, and blocks of NaN, infinities or
// subnormals. The audition carries on, the choice stays, and the output is continuous again and
// aligned with the reported latency once the odd block is behind. (Also run under
// ThreadSanitizer: the worker runs beside the audio thread throughout.)
#include "audition/AuditionStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using auditiontest::EngineStream;
using auditiontest::expectContinuousAndAligned;
using auditiontest::familyAvailable;

struct RowRate {
    int index;
    unsigned rate;
};

} // namespace

// Blocks of 1024, then one of 65536 frames: twice what the ring holds. The job is neither
// abandoned nor failed, and from the next block on the output is as after a fresh start; then a
// resync, to the same effect.
TEST(AuditionOddBlocks, BlockLongerThanTheRingKeepsTheJob) {
    for (const RowRate c : {RowRate{76, 48000}, RowRate{83, 96000}, RowRate{66, 44100}}) {
        if (!familyAvailable(c.index)) continue;
        EngineStream s(c.index, c.rate);
        const ov::AIFAudition& a = s.audition();
        s.block(1024);
        ASSERT_EQ(a.prepared(), c.index);
        s.blocksUntil(a.latency() + c.rate / 10, 1024);
        s.block(65536);
        EXPECT_NE(a.abandoned.load(), a.job.load()) << "not abandoned";
        EXPECT_EQ(a.prepared(), c.index);
        EXPECT_TRUE(s.chosen()) << "the choice stays, not failed";

        for (bool resync : {false, true}) {
            const char* when = resync ? "after a resync" : "after the long block";
            const size_t from = s.frames();
            if (resync) s.engine->resyncRequested.store(true);
            s.block(1024);
            ASSERT_EQ(a.prepared(), c.index) << when;
            const uint32_t latency = a.latency();
            // The job started afresh once the ring had room again; or, where the worker kept up
            // while the block was rendered (a slow audio thread under a sanitizer), the delay grew
            // within its usual limit. The long block is no hint for either.
            const uint32_t base = ((40 * c.rate / 1000) + 255) & 0xFF00;
            if (resync) {
                EXPECT_EQ(a.outputDelay, base) << when;
            }
            EXPECT_LE(a.outputDelay, std::max(64 * c.rate / 1000, 4352u)) << when;
            s.blocksUntil(from + latency + c.rate / 4, 1024);
            EXPECT_EQ(a.latency(), latency) << when;
            EXPECT_TRUE(s.chosen());
            expectContinuousAndAligned(s, from, latency, when);
        }
    }
}

// Blocks of 512, then of 4096: the first long block grows the delay once, at once, to what a
// start with blocks of 4096 gives (1024 frames of margin, as for blocks of 1024): a gap of exactly
// the growth, then the output is continuous and aligned with the new latency; a resync keeps that
// delay, and blocks of 512 again change nothing until the host prepares anew.
TEST(AuditionOddBlocks, LongerBlocksThanBefore) {
    for (const RowRate c : {RowRate{66, 48000}, RowRate{107, 44100}}) {
        if (!familyAvailable(c.index)) continue;
        EngineStream s(c.index, c.rate);
        const ov::AIFAudition& a = s.audition();
        s.block(512);
        ASSERT_EQ(a.prepared(), c.index);
        const uint32_t start = a.outputDelay;
        s.blocksUntil(a.latency() + c.rate / 10, 512);
        EXPECT_EQ(a.outputDelay, start) << "blocks of 512 are covered";

        const uint64_t job = a.job.load();
        const uint32_t before = a.latency();
        const size_t from = s.frames();
        s.blocksUntil(from + before + c.rate / 4, 4096);
        EXPECT_EQ(a.job.load(), job) << "the same job";
        EXPECT_EQ(a.outputDelay, start + 3072u);
        EXPECT_EQ(a.latency(), before + 3072u) << "grown once, by the growth";
        EXPECT_TRUE(s.chosen());
        expectContinuousAndAligned(s, from + 3072, before + 3072, "after the gap of the growth");

        for (unsigned n : {4096u, 512u}) {
            const size_t at = s.frames();
            s.engine->resyncRequested.store(true);
            s.block(n);
            ASSERT_EQ(a.prepared(), c.index);
            EXPECT_EQ(a.outputDelay, start + 3072u) << "the block seen counts after a resync, blocks of " << n;
            const uint32_t restarted = a.latency();
            s.blocksUntil(at + restarted + c.rate / 4, n);
            EXPECT_EQ(a.latency(), restarted);
            expectContinuousAndAligned(s, at, restarted, "after a resync");
        }
    }
}

// A block of NaN, one of +Inf (and -Inf) and one of subnormals into each available family: heard
// as silence, the output stays finite, the audition carries on and the choice stays.
TEST(AuditionOddBlocks, BadSamplesAreSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = {nan, inf, -inf, std::numeric_limits<float>::denorm_min(), -1e-39f};
    for (int index : {27 /* 44.1 kHz 24-bit */, 66, 76, 83, 91, 96, 99, 103, 107, 108, 109, 110}) {
        if (!familyAvailable(index)) continue;
        const char* label = audition::profiles[size_t(index)].label;
        EngineStream s(index, 48000);
        const ov::AIFAudition& a = s.audition();
        s.block(512);
        ASSERT_EQ(a.prepared(), index) << label;
        const uint32_t latency = a.latency();
        s.blocksUntil(latency + 4800, 512);
        for (float b : bad) {
            s.block(512, &b);
            s.blocksUntil(s.frames() + 4800, 512);
            EXPECT_EQ(a.prepared(), index) << label << " after " << b;
        }
        const size_t from = s.frames();
        s.blocksUntil(from + 2 * latency + 12000, 512);
        for (size_t i = 0; i < s.frames(); ++i)
            ASSERT_TRUE(std::isfinite(s.outL[i]) && std::isfinite(s.outR[i])) << label << ": frame " << i;
        EXPECT_TRUE(s.chosen()) << label;
        EXPECT_EQ(a.latency(), latency) << label << ": no gap on the way";
        // Once the last bad block has been heard (as silence), the signal is back, in place.
        expectContinuousAndAligned(s, from + latency, latency, "after the bad blocks");
    }
}

// "align" on at 250 ms, blocks of 512, then of 4096: the audio path keeps the DAW output 250 ms
// late through the audition's growth. Every 1024-frame stretch of the output is the input of
// 250 ms before, up to the first long block and again once what the growth changed has passed
// through the audio path's own delay (its delay line takes up the growth at once, while the
// audition's gap reaches the line's end only that delay later).
TEST(AuditionOddBlocks, LongerBlocksWithAlignOnStayInPlace) {
    const RowRate c{66, 48000};
    EngineStream s(c.index, c.rate);
    s.engine->alignEnabled.store(true);
    s.engine->delayMs.store(250);
    const ov::AIFAudition& a = s.audition();
    s.blocksUntil(c.rate, 512);
    ASSERT_EQ(a.prepared(), c.index);
    const uint32_t before = a.latency();
    const size_t from = s.frames();
    s.blocksUntil(from + c.rate, 4096);
    const size_t lag = 12000, w = 1024;
    ASSERT_EQ(a.latency(), before + 3072u);
    ASSERT_LE(a.latency(), lag);
    const size_t settled = from + (lag - before) + 3072 + 2 * (c.rate / 200);
    for (size_t t = c.rate / 2; t + w <= s.frames(); t += w) {
        if (t + w > from && t < settled) continue;
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = t; i < t + w; ++i) {
            const double y = double(s.outL[i]) + s.outR[i];
            const double x = double(s.inL[i - lag]) + s.inR[i - lag];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        ASSERT_GT(xy / std::sqrt(xx * yy), 0.8) << "frames " << int64_t(t - from) << " after the first long block";
    }
}
