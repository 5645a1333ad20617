// The engine's audio path with a codec auditioned on the DAW output, end to end: the real worker
// thread, the real codec loop. Blocks are fed no faster than the worker keeps up, as in real
// time on a machine that is not overloaded.
#include "audition/AuditionSupport.h"
#include "audition/Catalogue.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using auditiontest::familyAvailable;

// A codec whose calibrated latency at 48000 Hz leaves room inside a 100 ms alignment delay.
int shortCodec() {
    for (int index : {83 /* Opus 256 */, 107 /* IMA4 */})
        if (familyAvailable(index)) return index;
    return 66;
}

struct EngineRun {
    std::unique_ptr<ov::Engine> engine = std::make_unique<ov::Engine>();
    std::vector<float> inL, inR, outL, outR;
    auditiontest::Noise noise{99};

    // One block through process(), then wait (bounded) until the worker has caught up.
    void block(unsigned n, bool broadband) {
        std::vector<float> l(n), r(n);
        for (unsigned i = 0; i < n; ++i) {
            if (broadband) {
                l[i] = noise.next(0.25f);
                r[i] = noise.next(0.25f);
            } else {
                auditiontest::toneFrame(inL.size() + i, l[i], r[i]);
            }
        }
        inL.insert(inL.end(), l.begin(), l.end());
        inR.insert(inR.end(), r.begin(), r.end());
        float* ch[2] = {l.data(), r.data()};
        engine->process(ch, ch, int(n), ov::blankHeader(ov::kPcmMagic, ov::kStreamTag));
        outL.insert(outL.end(), l.begin(), l.end());
        outR.insert(outR.end(), r.begin(), r.end());
        EXPECT_TRUE(auditiontest::waitForWorker(engine->quality.audition, std::chrono::microseconds(100)))
            << "the worker did not catch up";
    }
};

// Lag (0..maxLag) at which y[from..] best matches x, by the mono sum.
double delayByCorrelation(const EngineRun& r, size_t from, size_t maxLag) {
    const size_t frames = r.inL.size() - from;
    return auditiontest::delayByCorrelation(auditiontest::monoSum(&r.inL[from], &r.inR[from], frames, 1),
                                            auditiontest::monoSum(&r.outL[from], &r.outR[from], frames, 1), maxLag);
}

} // namespace

// Dry, then a codec row: the output fades out, stays silent while the codec prepares, and fades
// in once the audition's latency has passed, to the auditioned signal.
TEST(AuditionEndToEnd, DryToCodecFadesOutWaitsAndFadesIn) {
    EngineRun r;
    const int row = shortCodec();
    for (int b = 0; b < 20; ++b) r.block(256, false);
    for (size_t i = 256; i < r.inL.size(); ++i) ASSERT_EQ(r.outL[i], r.inL[i]) << "dry passes unchanged";

    ASSERT_TRUE(r.engine->quality.choose(row, ov::DawOnly, 48000, 0));
    const size_t start = r.inL.size();
    r.block(256, false);
    // Fade-out over fadeFrames = 240 frames, to exact zero.
    for (size_t k = 0; k < 240; ++k) {
        const float g = float(239 - k) * (1.0f / 240.0f);
        ASSERT_FLOAT_EQ(r.outL[start + k], g * r.inL[start + k]) << k;
    }
    for (size_t k = 239; k < 256; ++k) ASSERT_EQ(r.outL[start + k], 0.0f) << k;

    const size_t switched = start + 256; // the next sub-block switches to the codec
    for (int b = 0; b < 120; ++b) r.block(256, false);
    const ov::AIFAudition& a = r.engine->quality.audition;
    ASSERT_EQ(a.prepared(), row);
    const uint32_t latency = a.latency();
    ASSERT_GT(latency, 0u);
    size_t first = switched;
    while (first < r.outL.size() && r.outL[first] == 0.0f && r.outR[first] == 0.0f) ++first;
    ASSERT_LT(first, r.outL.size()) << "the codec is heard";
    EXPECT_GE(first - switched, latency) << "silent until the audition latency has passed";
    EXPECT_LE(first - switched, latency + 64u);

    // After the fade-in, the auditioned tone at about its own level.
    double in = 0, out = 0;
    for (size_t i = first + 2000; i < r.outL.size(); ++i) {
        in += double(r.inL[i]) * r.inL[i];
        out += double(r.outL[i]) * r.outL[i];
    }
    EXPECT_NEAR(out / in, 1.0, 0.15);
    // The fade-in ramps: the first frames are far below the signal's level.
    double head = 0;
    for (size_t i = first; i < first + 24; ++i) head += double(r.outL[i]) * r.outL[i];
    EXPECT_LT(head / 24, 0.05 * out / double(r.outL.size() - first - 2000));
}

// With "align" at 100 ms, the auditioned output lands 100 ms after the input in total: the
// engine delays it by 100 ms less the audition's own latency.
TEST(AuditionEndToEnd, AlignDelayIncludesTheAuditionLatency) {
    for (int row : {0, shortCodec()}) {
        EngineRun r;
        r.engine->alignEnabled.store(true);
        r.engine->delayMs.store(100);
        if (row != 0) {
            ASSERT_TRUE(r.engine->quality.choose(row, ov::DawOnly, 48000, 0));
        }
        for (int b = 0; b < 400; ++b) r.block(256, true);
        if (row != 0) {
            ASSERT_EQ(r.engine->quality.audition.prepared(), row);
            ASSERT_LT(r.engine->quality.audition.latency(), 4800u)
                << audition::profiles[size_t(row)].label << " has more latency than the alignment delay";
        }
        const double delay = delayByCorrelation(r, r.inL.size() - 48000, 9600);
        EXPECT_NEAR(delay, 4800.0, 48.0) << (row ? audition::profiles[size_t(row)].label : "dry");
    }
}
