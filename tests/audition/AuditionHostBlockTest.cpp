// The audition's output delay against the host's block size, with the worker played by the test
// (it hands back every queued frame between host blocks, as a worker that keeps up does).
// Everything here is deterministic.
#include "audition/AIFAudition.h"
#include "audition/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using ov::AIFAudition;

namespace {

struct Host {
    AIFAudition a{AIFAudition::Worker::Manual};
    uint64_t fed = 0;
    std::vector<float> out; // every output frame of the host blocks, interleaved

    float* outputArray() { return reinterpret_cast<float*>(a.ring.get() + AIFAudition::kOutputOffset); }
    const float* inputArray() { return reinterpret_cast<const float*>(a.ring.get()); }

    // The scripted worker: every queued frame back as it went in, and a report on the job.
    void catchUp() {
        const uint64_t to = a.written.load();
        for (uint64_t c = a.processed.load(); c < to; ++c) {
            const size_t s = 2 * size_t(c % AIFAudition::kSlots);
            std::memcpy(outputArray() + s, inputArray() + s, 2 * sizeof(float));
        }
        a.processed.store(to);
        if ((a.status.load() >> 32) != (a.job.load() >> 32)) a.status.store((a.job.load() >> 32) << 32 | 100u);
    }

    // One host block as the engine renders it: told to the audition, then in sub-blocks.
    void block(unsigned frames, int index, unsigned rate, bool restart = false, bool work = true) {
        a.hostBlock(frames);
        std::vector<float> in(256 * 2), o(256 * 2);
        for (unsigned w = 0; w < frames; w += 256) {
            const unsigned n = std::min(256u, frames - w);
            for (unsigned i = 0; i < n; ++i) {
                in[2 * i] = 0.25f + float((fed + i) % 1000) * 1e-4f; // never zero
                in[2 * i + 1] = -in[2 * i];
            }
            fed += n;
            a.render(in.data(), o.data(), n, index, rate, restart && w == 0);
            out.insert(out.end(), o.begin(), o.begin() + 2 * n);
        }
        if (work) catchUp();
    }
};

struct StartCase {
    int index;
    unsigned rate;
    std::vector<unsigned> blocks;  // host blocks played before the job starts with one of 256
    uint32_t outputDelay;          // the job's starting delay
};

} // namespace

// Blocks of 1024 frames and less keep the starting delays as they were; a longer one played
// adds its excess over 1024 in whole sub-blocks, up to the ring's length. A block longer than
// the ring is no measure.
TEST(AuditionHostBlock, StartingDelayCoversTheLongestBlockPlayed) {
    const StartCase cases[] = {
        {66, 48000, {}, 2048},          {66, 48000, {1024}, 2048},      {66, 48000, {64, 1024}, 2048},
        {33, 48000, {}, 1536},          {66, 44100, {1024}, 1792},      {33, 44100, {256}, 1536},
        {76, 96000, {512}, 3840},       {13, 192000, {}, 6144},         {76, 192000, {1024}, 7680},
        {27, 48000, {2048}, 2560},      {66, 48000, {1025}, 2304},      {66, 48000, {4096}, 5120},
        {83, 96000, {8192}, 11008},     {66, 44100, {16384}, 17152},    {76, 192000, {16384}, 23040},
        {76, 192000, {32768}, 32768},   {66, 48000, {32768}, 32768},    {66, 48000, {65536}, 2048},
        {66, 48000, {512, 4096, 256}, 5120}, {76, 96000, {2048, 3000}, 3840 + 3072 - 1024},
    };
    for (const StartCase& c : cases) {
        Host h;
        h.a.hostPrepared();
        for (unsigned n : c.blocks) h.block(n, 0, c.rate); // dry: no job yet
        h.block(256, c.index, c.rate);
        EXPECT_EQ(h.a.outputDelay, c.outputDelay) << audition::profiles[size_t(c.index)].label << " @ " << c.rate
                                                  << ", blocks " << ::testing::PrintToString(c.blocks);
    }

    // A block played counts until the host prepares anew.
    Host h;
    h.a.hostPrepared();
    h.block(4096, 66, 48000);
    h.block(512, 66, 48000, true);
    EXPECT_EQ(h.a.outputDelay, 5120u);
    h.a.hostPrepared();
    h.block(512, 66, 48000, true);
    EXPECT_EQ(h.a.outputDelay, 2048u) << "the new prepare forgot the 4096 played";
}

// The delay a late worker makes grow stops at max(64 ms, 4352) plus the same excess, and never
// passes the ring's length.
TEST(AuditionHostBlock, DelayLimitCoversTheLongestBlock) {
    struct Case {
        int index;
        unsigned rate;
        unsigned played; // the host's block before the job starts
        uint32_t maxDelay;
    };
    for (const Case c : {Case{66, 48000, 1024, 4352}, Case{66, 48000, 256, 4352}, Case{76, 192000, 1024, 12288},
                         Case{66, 48000, 4096, 4352 + 3072}, Case{76, 96000, 8192, 6144 + 7168},
                         Case{76, 192000, 16384, 12288 + 15360}, Case{76, 192000, 32768, 32768}}) {
        Host h;
        h.block(c.played, 0, c.rate);
        h.block(256, c.index, c.rate); // reported on: ready
        uint32_t seen = 0;
        // The worker never hands back anything again: the delay grows to its limit.
        for (int b = 0; b < 127; ++b) {
            h.block(256, c.index, c.rate, false, false);
            ASSERT_LE(h.a.outputDelay, c.maxDelay) << c.rate;
            seen = std::max(seen, h.a.outputDelay);
        }
        EXPECT_EQ(seen, c.maxDelay) << audition::profiles[size_t(c.index)].label << " @ " << c.rate << ", block "
                                    << c.played;
    }
}

// With the worker keeping up between host blocks, blocks of any length the ring holds are heard
// without a gap: once the first processed frame is out, no output frame is zero. (Blocks of the
// ring's whole length lost 256 frames of every block while the delay stopped a sub-block short.)
TEST(AuditionHostBlock, LongBlocksPlayWithoutGaps) {
    for (unsigned frames : {1024u, 2048u, 4096u, 16384u, 32768u}) {
        Host h;
        for (int b = 0; b < 6; ++b) h.block(frames, 66, 48000);
        size_t first = 0;
        while (first < h.out.size() && h.out[first] == 0.0f) ++first;
        ASSERT_LT(first, h.out.size());
        EXPECT_EQ(first / 2, h.a.outputDelay) << "the job's first frame, outputDelay after it went in";
        for (size_t i = first; i < h.out.size(); ++i) ASSERT_NE(h.out[i], 0.0f) << frames << ": frame " << i / 2;
        EXPECT_FALSE(h.a.inGap);
    }
}

// A host block longer than the ring leaves the frames that do not fit unqueued, as a gap, and
// the job starts afresh at the next block: not abandoned, still ready, the same row. A block
// that fits but meets a full ring (a worker that has stopped) is still abandoned.
TEST(AuditionHostBlock, BlockLongerThanTheRingRestartsTheJob) {
    Host h;
    for (int b = 0; b < 4; ++b) h.block(1024, 76, 48000);
    const uint64_t job = h.a.job.load();
    h.block(65536, 76, 48000);
    EXPECT_EQ(h.a.job.load(), job) << "the job is kept through the block";
    EXPECT_EQ(h.a.abandoned.load(), 0u);
    EXPECT_EQ(h.a.prepared(), 76);
    EXPECT_TRUE(h.a.inGap);
    EXPECT_EQ(h.a.written.load() - (4 * 1024 + 0), AIFAudition::kSlots) << "what fitted was queued";

    const uint64_t w = h.a.written.load();
    h.out.clear();
    h.block(1024, 76, 48000);
    EXPECT_EQ(h.a.job.load() >> 32, (job >> 32) + 1) << "a fresh start of the same row";
    EXPECT_EQ(AIFAudition::jobIndex(h.a.job.load()), 76);
    EXPECT_EQ(h.a.outputDelay, 2048u) << "the long block is no hint for the delay";
    EXPECT_EQ(h.a.played, w);
    for (int b = 0; b < 4; ++b) h.block(1024, 76, 48000);
    EXPECT_EQ(h.a.prepared(), 76);
    EXPECT_FALSE(h.a.inGap);
    size_t first = 0;
    while (first < h.out.size() && h.out[first] == 0.0f) ++first;
    EXPECT_EQ(first / 2, 2048u);
    for (size_t i = first; i < h.out.size(); ++i) ASSERT_NE(h.out[i], 0.0f) << "frame " << i / 2;

    // A worker that stops: blocks that fit the ring fill it, and the job is abandoned.
    for (int b = 0; b < 40 && h.a.prepared() > 0; ++b) h.block(1024, 76, 48000, false, false);
    EXPECT_EQ(h.a.prepared(), -76);
    EXPECT_EQ(h.a.abandoned.load(), h.a.job.load());
}

// Blocks of 512, then of 4096: the first long block grows the delay at once to what a host
// playing 4096 from the start gets, once. The job and its report stay; what was playing fades
// out over 4 ms, the audio goes on from where it was 3072 frames later, crossfaded in over 4 ms,
// and from there the output is continuous and stays so.
TEST(AuditionHostBlock, LongerBlockThanBeforeGrowsTheDelayOnce) {
    Host h;
    for (int b = 0; b < 8; ++b) h.block(512, 66, 48000);
    ASSERT_EQ(h.a.outputDelay, 2048u);
    const uint64_t job = h.a.job.load();
    const uint64_t next = h.a.played; // the next frame to be heard
    const float last = h.out[h.out.size() - 2];
    h.out.clear();
    h.block(4096, 66, 48000);
    EXPECT_EQ(h.a.outputDelay, 5120u) << "2048 and the block's 3072 beyond 1024";
    EXPECT_EQ(h.a.latency(), 5120u + 100u) << "the report stands";
    for (int b = 0; b < 7; ++b) h.block(4096, 66, 48000);
    EXPECT_EQ(h.a.job.load(), job) << "the same job";
    EXPECT_EQ(h.a.outputDelay, 5120u);
    EXPECT_FALSE(h.a.inGap);
    EXPECT_EQ(h.a.written.load() - h.a.played, 5120u);

    const auto frame = [&](size_t i) { return h.out[2 * i]; };
    EXPECT_FLOAT_EQ(frame(0), last * 191.0f / 192.0f) << "the fade-out starts from the last frame heard";
    for (size_t i = 1; i < 192; ++i) ASSERT_LT(std::fabs(frame(i)), std::fabs(frame(i - 1))) << "frame " << i;
    for (size_t i = 191; i < 3072; ++i) ASSERT_EQ(frame(i), 0.0f) << "frame " << i;
    for (size_t i = 3072; i < h.out.size() / 2; ++i) ASSERT_NE(frame(i), 0.0f) << "frame " << i;
    // Past the crossfade the output goes on with the frame that was next, nothing left out.
    for (size_t i = 3072 + 192; i < h.out.size() / 2; ++i)
        ASSERT_EQ(frame(i), 0.25f + float((next + i - 3072) % 1000) * 1e-4f) << "frame " << i;

    // Blocks of 1024 again, then 4096 once more: already covered.
    for (unsigned n : {1024u, 4096u}) h.block(n, 66, 48000);
    EXPECT_EQ(h.a.outputDelay, 5120u);
    EXPECT_EQ(h.a.job.load(), job);
}
