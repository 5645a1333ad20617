// The audition worker's audio-thread side, with the worker played by the test: it reports on
// jobs through `status` and hands back frames by writing the output array and `processed`,
// exactly as the worker thread would. Everything here is deterministic.
#include "audition/AIFAudition.h"
#include "audition/Catalogue.h"
#include "audition/QualityState.h"
#include "audition/Quantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using ov::AIFAudition;

namespace {

// The input signal: distinct, non-zero values per frame counter.
float inputL(uint64_t c) { return float(0.4 * std::sin(0.031 * double(c)) + 0.05); }
float inputR(uint64_t c) { return float(0.3 * std::cos(0.017 * double(c)) - 0.05); }

struct Harness {
    explicit Harness(AIFAudition::Worker mode = AIFAudition::Worker::Manual) : a(mode) {}

    AIFAudition a;
    uint64_t fed = 0; // frames of input generated so far
    std::vector<float> in, out;

    float* outputArray() { return reinterpret_cast<float*>(a.ring.get() + AIFAudition::kOutputOffset); }
    const float* inputArray() { return reinterpret_cast<const float*>(a.ring.get()); }

    // The scripted worker's answer for a frame: half the input.
    void advance(uint64_t n) {
        const uint64_t from = a.processed.load();
        ASSERT_LE(from + n, a.written.load());
        for (uint64_t c = from; c < from + n; ++c) {
            const uint32_t s = uint32_t(c % AIFAudition::kSlots);
            outputArray()[2 * s] = inputArray()[2 * s] * 0.5f;
            outputArray()[2 * s + 1] = inputArray()[2 * s + 1] * 0.5f;
        }
        a.processed.store(from + n);
    }
    void catchUp() { advance(a.written.load() - a.processed.load()); }
    void report(uint32_t latency) { a.status.store((a.job.load() >> 32) << 32 | latency); }
    void reportFailure() { a.status.store((a.job.load() >> 32) << 32 | AIFAudition::kFailed); }
    // The scripted worker's output for frame counter c.
    float expectedL(uint64_t c) { return inputL(c - base) * 0.5f; }
    float expectedR(uint64_t c) { return inputR(c - base) * 0.5f; }

    void render(unsigned n, int index, unsigned rate, bool restart = false) {
        in.resize(2 * size_t(n));
        out.assign(2 * size_t(n), -7.0f);
        for (unsigned i = 0; i < n; ++i) {
            in[2 * i] = inputL(fed + i);
            in[2 * i + 1] = inputR(fed + i);
        }
        fed += n;
        a.render(in.data(), out.data(), n, index, rate, restart);
    }
    bool silent() const {
        for (float x : out)
            if (x != 0.0f) return false;
        return true;
    }
    uint64_t base = 0; // ring counter of input frame 0
};

} // namespace

TEST(AuditionRender, NoAuditionClearsTheJobAndPassesTheInput) {
    struct Case {
        int index;
        unsigned rate;
    };
    const Case cases[] = {{0, 48000},    {111, 48000},  {200, 48000},   {-3, 48000}, {16, 48000} /* 88.2 kHz row */,
                          {21, 48000} /* 32-bit float at the host rate */, {66, 7999},  {66, 192001}};
    for (const Case& c : cases) {
        Harness h;
        h.render(64, 66, 48000);
        ASSERT_NE(h.a.job.load(), 0u);
        const uint64_t written = h.a.written.load();
        h.render(256, c.index, c.rate);
        EXPECT_EQ(h.a.job.load(), 0u) << c.index << " @ " << c.rate;
        EXPECT_EQ(h.out, h.in) << c.index << " @ " << c.rate;
        EXPECT_EQ(h.a.written.load(), written) << "nothing queued";
        EXPECT_EQ(h.a.prepared(), 0);
        // The same with `in` and `out` one buffer.
        std::vector<float> b = h.in;
        h.a.render(b.data(), b.data(), 256, c.index, c.rate, false);
        EXPECT_EQ(b, h.in);
    }
}

TEST(AuditionRender, LinearPCMAtTheHostRateIsQuantizedInPlaceWithoutDelay) {
    struct Case {
        int index;
        unsigned rate;
        uint32_t bits;
    };
    for (const Case c : {Case{23, 48000, 16}, Case{25, 48000, 8}, Case{30, 44100, 8}, Case{2, 192000, 24}}) {
        Harness h;
        h.render(256, c.index, c.rate);
        for (size_t i = 0; i < h.in.size(); ++i) ASSERT_EQ(h.out[i], audition::quantize(h.in[i], c.bits)) << i;
        EXPECT_EQ(h.a.prepared(), c.index);
        EXPECT_EQ(h.a.latency(), 0u);
        EXPECT_EQ(h.a.written.load(), 0u) << "no ring, no worker";
        std::vector<float> b = h.in;
        h.a.render(b.data(), b.data(), 256, c.index, c.rate, false);
        for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], audition::quantize(h.in[i], c.bits));
    }
}

TEST(AuditionRender, NewJobWordAndStartingDelay) {
    struct Case {
        int index;
        unsigned rate;
        uint32_t outputDelay, fadeLength;
    };
    const Case cases[] = {
        {66, 48000, 2048, 192},  {33, 48000, 1536, 192} /* 32 kHz 16-bit */, {66, 44100, 1792, 176},
        {33, 44100, 1536, 176},  {76, 192000, 7680, 768}, {13, 192000, 6144, 768} /* 96 kHz 16-bit */,
        {108, 8000, 512, 32},
    };
    for (const Case& c : cases) {
        Harness h;
        h.a.written.store(1000);
        h.a.processed.store(1000);
        h.render(100, c.index, c.rate);
        EXPECT_EQ(h.a.job.load(), uint64_t(1) << 32 | uint64_t(c.rate) << 8 | uint64_t(c.index));
        EXPECT_EQ(h.a.outputDelay, c.outputDelay) << c.index << " @ " << c.rate;
        EXPECT_EQ(h.a.fadeLength, c.fadeLength);
        EXPECT_EQ(h.a.played, 1000u) << "taken back from where the job started";
        EXPECT_TRUE(h.silent());
        EXPECT_EQ(h.a.prepared(), 0) << "preparing";
    }
}

TEST(AuditionRender, RestartAndChangesMakeNewGenerationsNeverZero) {
    Harness h;
    h.render(64, 66, 48000);
    const uint64_t first = h.a.job.load();
    h.render(64, 66, 48000);
    EXPECT_EQ(h.a.job.load(), first) << "the same job continues";
    h.render(64, 66, 48000, true);
    EXPECT_EQ(h.a.job.load(), first + (uint64_t(1) << 32)) << "restart: same row, next generation";
    h.render(64, 67, 48000);
    EXPECT_EQ(AIFAudition::jobIndex(h.a.job.load()), 67);
    EXPECT_EQ(AIFAudition::jobGeneration(h.a.job.load()), 3u);
    h.render(64, 67, 44100);
    EXPECT_EQ(AIFAudition::jobRate(h.a.job.load()), 44100u);
    EXPECT_EQ(AIFAudition::jobGeneration(h.a.job.load()), 4u);

    h.a.generation = 0xFFFFFFFFu;
    h.render(64, 66, 48000, true);
    EXPECT_EQ(AIFAudition::jobGeneration(h.a.job.load()), 1u);
    // The engine clears the job; the next block starts a new one.
    h.a.job.store(0);
    h.render(64, 66, 48000);
    EXPECT_EQ(AIFAudition::jobGeneration(h.a.job.load()), 2u);
}

TEST(AuditionRender, SilentAndDroppedWhilePreparing) {
    Harness h;
    for (int b = 0; b < 20; ++b) {
        h.render(256, 66, 48000);
        EXPECT_TRUE(h.silent()) << b;
        EXPECT_EQ(h.a.prepared(), 0);
        h.catchUp(); // even frames the worker has done stay silent until it reports
        const uint64_t w = h.a.written.load();
        EXPECT_EQ(h.a.played, w > 2048 ? w - 2048 : 0) << "due frames are dropped";
    }
    EXPECT_EQ(h.a.outputDelay, 2048u);
    EXPECT_EQ(h.a.latency(), 0u);
}

// After preparing, the worker is behind: a gap (silence here), a longer delay, and then a
// crossfade from silence into the processed frames.
TEST(AuditionRender, ReadyJobFadesInAfterThePreparationGap) {
    Harness h;
    for (int b = 0; b < 10; ++b) h.render(256, 66, 48000);
    h.advance(256);
    h.report(1234);
    EXPECT_EQ(h.a.prepared(), 66);
    EXPECT_EQ(h.a.latency(), 2048u + 1234u);

    h.render(256, 66, 48000);
    EXPECT_TRUE(h.silent());
    EXPECT_TRUE(h.a.inGap);
    EXPECT_EQ(h.a.outputDelay, 2048u + 256u) << "the shortfall went into the delay";
    EXPECT_EQ(h.a.latency(), 2304u + 1234u);

    h.catchUp();
    const uint64_t p0 = h.a.played;
    h.render(256, 66, 48000);
    EXPECT_FALSE(h.a.inGap);
    const uint32_t avail = uint32_t(h.a.played - p0);
    ASSERT_GT(avail, 0u);
    const uint32_t at = 256 - avail;
    for (uint32_t i = 0; i < at; ++i) ASSERT_EQ(h.out[2 * i], 0.0f);
    const float len = float(h.a.fadeLength);
    for (uint32_t k = 0; k < avail; ++k) {
        const float xl = h.expectedL(p0 + k), xr = h.expectedR(p0 + k);
        const float g = k < h.a.fadeLength ? float(h.a.fadeLength - 1 - k) / len : 0.0f;
        EXPECT_EQ(h.out[2 * (at + k)], xl + (0.0f - xl) * g) << k;
        EXPECT_EQ(h.out[2 * (at + k) + 1], xr + (0.0f - xr) * g) << k;
    }
    // Steady state: the processed frames exactly, outputDelay after the input.
    for (int b = 0; b < 4; ++b) {
        h.catchUp();
        const uint64_t p = h.a.played;
        h.render(256, 66, 48000);
        EXPECT_EQ(h.a.played, p + 256);
        for (uint32_t k = 0; k < 256; ++k) {
            ASSERT_EQ(h.out[2 * k], h.expectedL(p + k));
            ASSERT_EQ(h.out[2 * k + 1], h.expectedR(p + k));
        }
        EXPECT_EQ(h.a.written.load() - h.a.played, h.a.outputDelay);
    }
}

// Steady output, then a worker that stops: a gap that fades the last frame to exact zero over
// fadeLength frames, a delay that grows by the shortfall up to its maximum and no further.
TEST(AuditionRender, LateWorkerMakesAGapAndAGrowingBoundedDelay) {
    Harness h;
    h.render(256, 66, 48000);
    h.advance(256);
    h.report(0);
    for (int b = 0; b < 20; ++b) {
        h.catchUp();
        h.render(256, 66, 48000);
    }
    ASSERT_FALSE(h.a.inGap);
    const uint32_t d0 = h.a.outputDelay;
    h.catchUp();

    // The due window reaches the last processed frame after d0 frames; then 100 frames short.
    for (uint32_t f = 0; f < d0; f += 256) {
        h.render(std::min(256u, d0 - f), 66, 48000);
        ASSERT_FALSE(h.a.inGap);
    }
    const float lastL = h.out[h.out.size() - 2], lastR = h.out[h.out.size() - 1];
    ASSERT_NE(lastL, 0.0f);
    h.render(100, 66, 48000);
    EXPECT_EQ(h.a.outputDelay, d0 + 100) << "100 frames behind: 100 frames more delay";
    EXPECT_TRUE(h.a.inGap);
    for (unsigned k = 0; k < 100; ++k) {
        const float g = float(191 - k) / 192.0f;
        ASSERT_EQ(h.out[2 * k], lastL * g) << k;
        ASSERT_EQ(h.out[2 * k + 1], lastR * g) << k;
    }
    h.render(256, 66, 48000);
    for (unsigned k = 0; k < 256; ++k) {
        const float g = k < 92 ? float(91 - k) / 192.0f : 0.0f;
        ASSERT_EQ(h.out[2 * k], lastL * g) << k;
    }
    EXPECT_EQ(h.out[2 * 91], 0.0f) << "the fade ends on exact zero";

    uint32_t seen = 0;
    for (int b = 0; b < 100; ++b) {
        h.render(256, 66, 48000);
        ASSERT_TRUE(h.silent());
        ASSERT_LE(h.a.outputDelay, 4352u);
        seen = std::max(seen, h.a.outputDelay);
    }
    EXPECT_EQ(seen, 4352u);
    EXPECT_EQ(h.a.written.load() - h.a.played, 4352u) << "frames beyond the maximum are never shown";
}

TEST(AuditionRender, DelayNeverPassesItsMaximum) {
    struct Case {
        int index;
        unsigned rate;
        uint32_t maxDelay;
    };
    for (const Case c : {Case{66, 48000, 4352}, Case{66, 44100, 4352}, Case{76, 96000, 6144}, Case{13, 192000, 12288},
                         Case{108, 8000, 4352}}) {
        Harness h;
        h.render(256, c.index, c.rate);
        h.advance(256);
        h.report(0);
        uint32_t seen = 0;
        // Never processes again: the whole ring fills; the job is abandoned once it is full.
        for (int b = 0; b < 200; ++b) {
            h.render(256, c.index, c.rate);
            ASSERT_LE(h.a.outputDelay, c.maxDelay) << c.rate;
            seen = std::max(seen, h.a.outputDelay);
        }
        EXPECT_EQ(seen, c.maxDelay) << c.rate;
        EXPECT_EQ(h.a.prepared(), -c.index) << "the full ring abandoned the job";
    }
}

TEST(AuditionRender, FailedJobPassesTheDrySignal) {
    Harness h;
    h.render(256, 76, 48000);
    const uint64_t job = h.a.job.load();
    const uint64_t written = h.a.written.load();
    h.reportFailure();
    EXPECT_EQ(h.a.prepared(), -76);
    h.render(256, 76, 48000);
    EXPECT_EQ(h.out, h.in);
    EXPECT_EQ(h.a.job.load(), job) << "the job stays";
    EXPECT_EQ(h.a.written.load(), written) << "nothing more is queued";
    EXPECT_EQ(h.a.latency(), 0u);
    std::vector<float> b = h.in;
    h.a.render(b.data(), b.data(), 256, 76, 48000, false);
    EXPECT_EQ(b, h.in);

    // A late report on an older generation changes nothing for a new job.
    h.render(256, 76, 48000, true);
    EXPECT_EQ(h.a.prepared(), 0);
    EXPECT_TRUE(h.silent());
}

TEST(AuditionRender, WithoutAWorkerTheJobIsAbandoned) {
    Harness h(AIFAudition::Worker::None);
    h.render(256, 66, 48000);
    EXPECT_EQ(h.a.abandoned.load(), h.a.job.load());
    EXPECT_EQ(h.a.prepared(), -66);
    EXPECT_EQ(h.a.latency(), 0u);
    EXPECT_TRUE(h.silent());
    EXPECT_EQ(h.a.written.load(), 0u);
    h.render(256, 66, 48000);
    EXPECT_TRUE(h.silent());
    h.render(256, 70, 48000);
    EXPECT_EQ(h.a.prepared(), -70) << "every codec job is given up";
    h.render(256, 23, 48000);
    EXPECT_EQ(h.a.prepared(), 23) << "Linear PCM at the host rate needs no worker";
}

// The abandoned job fades from the last frame it showed, to exact zero.
TEST(AuditionRender, AbandonedJobFadesOut) {
    Harness h;
    h.render(256, 66, 48000);
    h.advance(256);
    h.report(0);
    for (int b = 0; b < 12; ++b) {
        h.catchUp();
        h.render(256, 66, 48000);
    }
    const float last = h.out[510];
    ASSERT_NE(last, 0.0f);
    h.a.shutdown(); // the worker and its ring are gone
    h.render(256, 66, 48000);
    EXPECT_EQ(h.a.prepared(), -66);
    for (unsigned k = 0; k < 192; ++k) ASSERT_EQ(h.out[2 * k], last * (float(191 - k) / 192.0f)) << k;
    for (unsigned k = 191; k < 256; ++k) ASSERT_EQ(h.out[2 * k], 0.0f) << k;
}

TEST(AuditionRender, NoWorkerThreadFoldsTheSelectionBackWithFailed) {
    ov::QualityState q;
    ASSERT_TRUE(q.choose(66, ov::Linked, 48000, 0));
    q.audition.shutdown(); // the worker thread no longer exists
    std::vector<float> b(512, 0.25f);
    q.audition.render(b.data(), b.data(), 256, 66, 48000, false);
    EXPECT_EQ(q.audition.prepared(), -66);
    const uint64_t code = q.read(48000);
    EXPECT_EQ(ov::qcode::dawIndex(code), 0);
    EXPECT_EQ(ov::qcode::iosIndex(code), 0) << "linked: both sides";
    EXPECT_TRUE(ov::qcode::failed(code));
}

TEST(AuditionFades, GapFadesToExactZeroAndResumeCrossfades) {
    AIFAudition a(AIFAudition::Worker::None);
    a.fadeLength = 192;
    a.lastFrame[0] = 0.5f;
    a.lastFrame[1] = -0.25f;
    // One call of 300 frames, and the same split in two, give the same frames.
    std::vector<float> one(600), split(600);
    a.gap(one.data(), 300);
    AIFAudition b(AIFAudition::Worker::None);
    b.fadeLength = 192;
    b.lastFrame[0] = 0.5f;
    b.lastFrame[1] = -0.25f;
    b.gap(split.data(), 100);
    b.gap(split.data() + 200, 200);
    EXPECT_EQ(one, split);
    for (unsigned k = 0; k < 192; ++k) {
        const float g = float(191 - k) / 192.0f;
        ASSERT_EQ(one[2 * k], 0.5f * g);
        ASSERT_EQ(one[2 * k + 1], -0.25f * g);
    }
    EXPECT_EQ(one[2 * 191], 0.0f);
    for (unsigned k = 191; k < 300; ++k) ASSERT_EQ(one[2 * k], 0.0f);
    EXPECT_EQ(a.lastFrame[0], 0.0f);

    std::vector<float> x(600, 0.8f);
    a.resume(x.data(), 0);
    EXPECT_TRUE(a.inGap) << "resuming nothing leaves the gap";
    a.resume(x.data(), 300);
    EXPECT_FALSE(a.inGap);
    for (unsigned k = 0; k < 192; ++k) {
        const float g = float(191 - k) / 192.0f;
        ASSERT_EQ(x[2 * k], 0.8f + (0.0f - 0.8f) * g) << k;
    }
    for (unsigned k = 191; k < 300; ++k) ASSERT_EQ(x[2 * k], 0.8f) << k;
    EXPECT_EQ(a.lastFrame[0], 0.8f);

    // A short gap: the crossfade starts from where the fade-out had got to.
    std::vector<float> g(40);
    a.gap(g.data(), 20);
    const float held = a.lastFrame[0];
    EXPECT_EQ(held, 0.8f * (float(192 - 20) / 192.0f));
    std::vector<float> y(20, -0.1f);
    a.resume(y.data(), 10);
    EXPECT_EQ(y[0], -0.1f + (held - -0.1f) * (191.0f / 192.0f));
}

// The worker's runs: one tag, at most 256 frames, never across the end of the ring; frames
// of a superseded job are skipped without preparing anything for them.
TEST(AuditionWorker, RunsStopAtTagsRingEndAnd256) {
    Harness h;
    h.a.written.store(32700);
    h.a.processed.store(32700);
    h.render(100, 66, 48000);
    const uint64_t first = h.a.job.load();
    h.render(600, 75, 48000);
    const uint64_t second = h.a.job.load();
    std::vector<uint64_t> runs;
    uint64_t p = h.a.processed.load();
    while (h.a.workOnce()) {
        runs.push_back(h.a.processed.load() - p);
        p = h.a.processed.load();
        EXPECT_NE(h.a.status.load() >> 32, first >> 32) << "the superseded job is never reported on";
    }
    EXPECT_EQ(runs, (std::vector<uint64_t>{68, 32, 256, 256, 88}));
    EXPECT_EQ(h.a.status.load() >> 32, second >> 32) << "the current job is reported on";
    EXPECT_FALSE(h.a.workOnce()) << "nothing left";
}

TEST(AuditionWorker, ClearedJobIsSkipped) {
    Harness h;
    h.render(300, 66, 48000);
    h.a.job.store(0);
    while (h.a.workOnce()) {
    }
    EXPECT_EQ(h.a.processed.load(), 300u);
    EXPECT_EQ(h.a.status.load(), 0u);
    EXPECT_EQ(h.a.loopInUse(), nullptr);
}
