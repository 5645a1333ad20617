#pragma once
// A codec auditioned on the DAW output through the engine, with the real worker thread and codec
// loops, block by block. After every block the test waits until the worker has consumed all that
// is queued, so the worker is never the bottleneck: any break in the output is the audio path's.
// Shared by the block-size tests.

#include "audition/AuditionSupport.h"
#include "audition/Catalogue.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace auditiontest {

struct EngineStream {
    unsigned rate;
    int index;
    std::unique_ptr<ov::Engine> engine = std::make_unique<ov::Engine>();
    std::vector<float> inL, inR, outL, outR;
    Noise noise{2024};

    // As prepareToPlay leaves the engine, with `index` chosen for the DAW output.
    EngineStream(int row, unsigned hostRate) : rate(hostRate), index(row) {
        engine->sampleRate.store(int32_t(hostRate));
        engine->quality.audition.hostPrepared();
        EXPECT_TRUE(engine->quality.choose(row, ov::DawOnly, int(hostRate), 0));
    }

    const ov::AIFAudition& audition() const { return engine->quality.audition; }
    size_t frames() const { return inL.size(); }

    // One block of broadband noise (or of `fill`, when given) through process(), then the wait.
    void block(unsigned n, const float* fill = nullptr) {
        std::vector<float> l(n), r(n);
        for (unsigned i = 0; i < n; ++i) {
            l[i] = fill ? *fill : noise.next(0.25f);
            r[i] = fill ? *fill : noise.next(0.25f);
        }
        inL.insert(inL.end(), l.begin(), l.end());
        inR.insert(inR.end(), r.begin(), r.end());
        float* ch[2] = {l.data(), r.data()};
        engine->process(ch, ch, int(n), ov::blankHeader(ov::kPcmMagic, ov::kStreamTag));
        outL.insert(outL.end(), l.begin(), l.end());
        outR.insert(outR.end(), r.begin(), r.end());
        EXPECT_TRUE(waitForWorker(audition(), std::chrono::microseconds(50))) << "the worker did not catch up";
    }

    // Blocks of `n` until the input holds at least `until` frames.
    void blocksUntil(size_t until, unsigned n) {
        while (frames() < until) block(n);
    }

    bool chosen() const {
        const uint64_t code = engine->quality.read(int(rate));
        return ov::qcode::dawIndex(code) == index && !ov::qcode::failed(code);
    }
};

// The output from `from` to the end: silent at first, then, from the first frame of the signal
// on, never silent (no run of 16 frames at exact zero on both channels), and the input delayed by
// `latency` frames within 1 ms (by cross-correlation of the mono sums). Returns the first frame
// of the signal, or 0 after a failure.
inline size_t expectContinuousAndAligned(const EngineStream& s, size_t from, uint32_t latency, const char* when) {
    const char* label = audition::profiles[size_t(s.index)].label;
    size_t onset = from;
    while (onset < s.frames() && std::fabs(s.outL[onset]) + std::fabs(s.outR[onset]) < 0.01f) ++onset;
    EXPECT_LT(onset, s.frames()) << label << ": nothing heard " << when;
    if (onset >= s.frames()) return 0;
    EXPECT_LE(onset - from, size_t(latency) + s.rate / 50) << label << ": heard late " << when;
    size_t run = 0, longest = 0, at = 0;
    for (size_t i = onset; i < s.frames(); ++i) {
        run = (s.outL[i] == 0.0f && s.outR[i] == 0.0f) ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            at = i + 1 - run;
        }
    }
    EXPECT_LT(longest, 16u) << label << ": " << longest << " silent frames at " << at - from << " " << when;
    const size_t n = s.frames() - from;
    const double delay = delayByCorrelation(monoSum(&s.inL[from], &s.inR[from], n, 1),
                                            monoSum(&s.outL[from], &s.outR[from], n, 1), latency + s.rate / 10);
    EXPECT_NEAR(delay, double(latency), s.rate / 1000.0) << label << ": heard off its latency " << when;
    return onset;
}

} // namespace auditiontest
