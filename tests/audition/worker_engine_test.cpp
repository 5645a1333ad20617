// The engine's audio path with a codec auditioned on the DAW output, end to end: the real worker
// thread, the real codec loop. Blocks are fed no faster than the worker keeps up, as in real
// time on a machine that is not overloaded.
#include "audition/AudioConverter.h"
#include "audition/Catalogue.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool familyAvailable(int index) {
    const uint32_t format = audition::profiles[size_t(index)].format;
    if (format == audition::kFormatLinearPCM || format == audition::fourCC(".mp3")) return true;
    for (uint32_t property : {audition::kFormatPropertyEncoders, audition::kFormatPropertyDecoders}) {
        unsigned char list[768] = {};
        uint32_t size = sizeof list;
        if (audition::getFormatProperty(property, 4, &format, &size, list) == 0 && size == 0) return false;
    }
    return true;
}

// A codec whose calibrated latency at 48000 Hz leaves room inside a 100 ms alignment delay.
int shortCodec() {
    for (int index : {83 /* Opus 256 */, 107 /* IMA4 */})
        if (familyAvailable(index)) return index;
    return 66;
}

struct EngineRun {
    std::unique_ptr<ov::Engine> engine = std::make_unique<ov::Engine>();
    std::vector<float> inL, inR, outL, outR;
    uint32_t seed = 99;

    float noise() {
        seed = seed * 1664525u + 1013904223u;
        return 0.25f * (float(seed >> 8) / 8388608.0f - 1.0f);
    }

    // One block through process(), then wait (bounded) until the worker has caught up.
    void block(unsigned n, bool broadband) {
        std::vector<float> l(n), r(n);
        for (unsigned i = 0; i < n; ++i) {
            const size_t t = inL.size() + i;
            l[i] = broadband ? noise() : float(0.3 * std::sin(0.0577 * double(t)));
            r[i] = broadband ? noise() : float(0.2 * std::sin(0.0411 * double(t)));
        }
        inL.insert(inL.end(), l.begin(), l.end());
        inR.insert(inR.end(), r.begin(), r.end());
        float* ch[2] = {l.data(), r.data()};
        engine->process(ch, ch, int(n), ov::blankHeader(ov::kPcmMagic, ov::kStreamTag));
        outL.insert(outL.end(), l.begin(), l.end());
        outR.insert(outR.end(), r.begin(), r.end());
        const ov::AIFAudition& a = engine->quality.audition;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (a.processed.load() != a.written.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
};

void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Lag (0..maxLag) at which y[from..] best matches x, by the mono sum.
double delayByCorrelation(const EngineRun& r, size_t from, size_t maxLag) {
    const size_t frames = r.inL.size() - from;
    size_t n = 1;
    while (n < 2 * frames) n <<= 1;
    std::vector<std::complex<double>> X(n), Y(n);
    for (size_t i = 0; i < frames; ++i) {
        X[i] = double(r.inL[from + i]) + r.inR[from + i];
        Y[i] = double(r.outL[from + i]) + r.outR[from + i];
    }
    fft(X, false);
    fft(Y, false);
    for (size_t k = 0; k < n; ++k) Y[k] *= std::conj(X[k]);
    fft(Y, true);
    size_t best = 0;
    for (size_t lag = 1; lag <= maxLag; ++lag)
        if (Y[lag].real() > Y[best].real()) best = lag;
    if (best == 0 || best == maxLag) return double(best);
    const double a = Y[best - 1].real(), b = Y[best].real(), c = Y[best + 1].real();
    return double(best) + 0.5 * (a - c) / (a - 2 * b + c);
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
