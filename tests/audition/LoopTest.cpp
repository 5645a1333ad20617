// The codec loop: preparation, calibration, the FIFO, restart, and the measured latency against
// the true round-trip delay found by cross-correlation.
#include "audition/Loop.h"

#include "audition/AuditionSupport.h"
#include "audition/Catalogue.h"
#include "audition/MP3Audition.h"

#include <gtest/gtest.h>
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using audition::Loop;

namespace {

using auditiontest::familyAvailable;
using auditiontest::Noise;
using auditiontest::run;

struct RowRate {
    int index;
    unsigned rate;
};
void PrintTo(const RowRate& c, std::ostream* os) { *os << audition::profiles[size_t(c.index)].label << " @ " << c.rate; }

std::string name(const ::testing::TestParamInfo<RowRate>& info) {
    return "row" + std::to_string(info.param.index) + "_" + std::to_string(info.param.rate);
}

// One row per family and bit-rate extreme, at the three rates the alignment is checked at.
std::vector<RowRate> familyRows() {
    std::vector<RowRate> rows;
    for (unsigned rate : {44100u, 48000u, 96000u})
        for (int index : {33 /* 32 kHz 16-bit */, 43 /* 22.05 kHz 16-bit */, 66, 75, 76, 82, 83, 90, 91, 95, 96, 98,
                          99, 102, 103, 106, 107, 108, 109, 110})
            rows.push_back({index, rate});
    return rows;
}

} // namespace

class LoopFamily : public ::testing::TestWithParam<RowRate> {};

// Calibration succeeds for every available family, and the latency it measured with a tone
// burst is the delay a broadband signal really has through the same loop, within 1 ms.
TEST_P(LoopFamily, CalibratedLatencyIsTheTrueDelay) {
    const RowRate c = GetParam();
    if (!familyAvailable(c.index)) GTEST_SKIP() << audition::profiles[size_t(c.index)].label << " not on this machine";
    auto loop = Loop::prepare(c.index, c.rate);
    ASSERT_TRUE(loop) << audition::profiles[size_t(c.index)].label << " @ " << c.rate;
    EXPECT_GE(loop->prefill, 512 + c.rate / 100);
    EXPECT_EQ(loop->fifoCount, loop->prefill);
    EXPECT_EQ(loop->fifoCapacity, c.rate / 3 + loop->prefill + 256);
    EXPECT_GT(loop->latency, double(loop->prefill) - c.rate / 16.0);
    EXPECT_LE(loop->latency, 0.4 * c.rate);

    // Noise for 0.6 s, then silence long enough for everything to come out.
    const std::vector<float> in = auditiontest::noiseBurst(c.rate, 0.3f, 12345);
    std::vector<float> out;
    ASSERT_TRUE(run(*loop, in, out));
    const double delay = auditiontest::delayByCorrelation(in, out, size_t(0.45 * c.rate));
    EXPECT_NEAR(loop->latency, delay, c.rate / 1000.0)
        << audition::profiles[size_t(c.index)].label << " @ " << c.rate << ": measured " << loop->latency
        << ", correlation " << delay;
}

INSTANTIATE_TEST_SUITE_P(Rows, LoopFamily, ::testing::ValuesIn(familyRows()), name);

TEST(Loop, PrepareRefusesWhatCannotBeAuditioned) {
    const RowRate refused[] = {{0, 48000},  {111, 48000}, {-1, 48000},   {16, 48000} /* 88.2 kHz */,
                               {21, 48000} /* 32-bit float at the host rate */, {66, 7999}, {66, 192001}};
    for (const RowRate& c : refused) EXPECT_FALSE(Loop::prepare(c.index, c.rate)) << c.index << " @ " << c.rate;
}

TEST(Loop, LinearPCMAtTheHostRateOnlyQuantizes) {
    auto loop = Loop::prepare(23, 48000);
    ASSERT_TRUE(loop);
    EXPECT_TRUE(loop->quantizeOnly);
    EXPECT_EQ(loop->latency, 0.0);
    float in[4] = {1.0f, -1.0f, 1.0f / 65536.0f, 0.5f}, out[4];
    ASSERT_TRUE(loop->process(in, 2, out));
    EXPECT_EQ(out[0], 32767.0f / 32768.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 1.0f / 32768.0f);
    EXPECT_EQ(out[3], 0.5f);
}

TEST(Loop, CodecRatesAndChannels) {
    struct Case {
        int index;
        unsigned rate;
        double codecRate;
        uint32_t channels;
    };
    const Case cases[] = {{76, 44100, 44100, 2}, {76, 96000, 48000, 2}, {76, 88200, 44100, 2}, {83, 44100, 48000, 2},
                          {83, 96000, 48000, 2}, {108, 44100, 8000, 1}, {109, 96000, 8000, 1}, {107, 48000, 48000, 2},
                          {66, 44100, 44100, 2}, {66, 192000, 48000, 2}, {33, 48000, 32000, 2}};
    for (const Case& c : cases) {
        if (!familyAvailable(c.index)) continue;
        auto loop = Loop::prepare(c.index, c.rate);
        ASSERT_TRUE(loop) << c.index << " @ " << c.rate;
        EXPECT_EQ(loop->codecFormat.sampleRate, c.codecRate) << c.index << " @ " << c.rate;
        EXPECT_EQ(loop->codecFormat.channelsPerFrame, c.channels) << c.index << " @ " << c.rate;
        EXPECT_EQ(bool(loop->mp3), c.index == 66);
    }
}

// At 48000 Hz the burst feeds 94 blocks; the FIFO then holds `prefill` zeros, which the first
// calls return whatever the input, more than one call's worth.
TEST(Loop, CalibrationLeavesPrefillSilenceFirst) {
    auto loop = Loop::prepare(76, 48000);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->fifoCount, loop->prefill);
    EXPECT_GT(loop->prefill, 256u);
    std::vector<float> in(2 * 256 * 40), out;
    Noise noise;
    for (float& x : in) x = noise.next(0.5f);
    ASSERT_TRUE(run(*loop, in, out));
    ASSERT_LT(loop->prefill, in.size() / 2);
    for (uint32_t i = 0; i < 2 * loop->prefill; ++i) ASSERT_EQ(out[i], 0.0f) << i / 2;
    double energy = 0;
    for (size_t i = 2 * loop->prefill; i < out.size(); ++i) energy += double(out[i]) * out[i];
    EXPECT_GT(energy, 0.0) << "the codec output follows the prefill";
}

// A restart keeps the latency, re-primes the FIFO with `prefill` zeros and resets both
// converters: the loop then answers exactly like a freshly prepared one.
TEST(Loop, RestartIsLikeNew) {
    for (int index : {33, 66, 76, 83, 107, 108}) {
        if (!familyAvailable(index)) continue;
        auto used = Loop::prepare(index, 48000);
        auto fresh = Loop::prepare(index, 48000);
        ASSERT_TRUE(used && fresh) << index;
        std::vector<float> a(2 * 256 * 40), b, ignored;
        Noise noise;
        for (float& x : a) x = noise.next(0.4f);
        ASSERT_TRUE(run(*used, a, ignored));
        const double latency = used->latency;
        used->restartRequested = true;
        ASSERT_TRUE(run(*used, a, b)) << index;
        EXPECT_FALSE(used->restartRequested);
        EXPECT_EQ(used->latency, latency);
        for (uint32_t i = 0; i < 2 * used->prefill; ++i) ASSERT_EQ(b[i], 0.0f) << index << " frame " << i / 2;
        std::vector<float> c;
        ASSERT_TRUE(run(*fresh, a, c));
        EXPECT_EQ(b, c) << audition::profiles[size_t(index)].label;
    }
}

TEST(Loop, MonoCodecsHearTheMidSignal) {
    for (int index : {108, 109}) {
        if (!familyAvailable(index)) continue;
        auto loop = Loop::prepare(index, 48000);
        ASSERT_TRUE(loop);
        std::vector<float> side(2 * 256 * 40), mid, out;
        Noise noise;
        for (size_t i = 0; i < side.size() / 2; ++i) {
            const float x = noise.next(0.4f);
            side[2 * i] = x;
            side[2 * i + 1] = -x;
        }
        ASSERT_TRUE(run(*loop, side, out));
        double sideEnergy = 0;
        for (float y : out) sideEnergy += double(y) * y;
        mid = side;
        for (size_t i = 0; i < mid.size() / 2; ++i) mid[2 * i + 1] = 0.0f; // (L + R) / 2 = L / 2
        ASSERT_TRUE(run(*loop, mid, out));
        double energy = 0;
        for (size_t i = 0; i < out.size() / 2; ++i) {
            ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "both channels carry the one codec channel";
            energy += double(out[2 * i]) * out[2 * i];
        }
        EXPECT_GT(energy, 1.0);
        EXPECT_LT(sideEnergy, energy * 1e-4) << "L = -R sums to (next to) silence";
    }
}

// LAME set to scale its input by 0 encodes silence: a codec that returns silence fails.
TEST(Loop, SilentCodecFailsCalibration) {
    for (bool silent : {false, true}) {
        Loop loop(66, 48000);
        ASSERT_TRUE(loop.open());
        {
            std::lock_guard<std::mutex> hold(audition::MP3Audition::library);
            lame_close(loop.mp3->lame);
            lame_global_flags* l = lame_init();
            loop.mp3->lame = l;
            lame_set_write_id3tag_automatic(l, 0);
            lame_set_num_channels(l, 2);
            lame_set_in_samplerate(l, 48000);
            lame_set_out_samplerate(l, 48000);
            lame_set_mode(l, JOINT_STEREO);
            lame_set_VBR(l, vbr_off);
            lame_set_brate(l, 320);
            lame_set_bWriteVbrTag(l, 0);
            if (silent) lame_set_scale(l, 0.0f);
            ASSERT_EQ(lame_init_params(l), 0);
        }
        EXPECT_EQ(loop.calibrate(), !silent);
    }
}

TEST(Loop, ProcessRefusesMoreThan256Frames) {
    auto loop = Loop::prepare(66, 48000);
    ASSERT_TRUE(loop);
    std::vector<float> in(2 * 257, 0.0f), out(2 * 257);
    EXPECT_FALSE(loop->process(in.data(), 257, out.data()));
}

// A non-finite or subnormal sample is heard as silence by every row: the loop carries on, and
// its output is exactly what zeros in the same places give (one whole block, one lone sample).
TEST(Loop, NonFiniteAndSubnormalInputIsSilence) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                         -1e-39f};
    const size_t block = 2 * 256 * 4, lone = 2 * 256 * 9 + 1;
    for (int index : {33, 43, 66, 76, 83, 107, 108, 109}) {
        if (!familyAvailable(index)) continue;
        std::vector<float> zeros(2 * 256 * 40);
        Noise noise(3);
        for (float& x : zeros) x = noise.next(0.3f);
        std::fill(zeros.begin() + long(block), zeros.begin() + long(block + 512), 0.0f);
        zeros[lone] = 0.0f;
        auto reference = Loop::prepare(index, 48000);
        ASSERT_TRUE(reference);
        std::vector<float> expected, out;
        ASSERT_TRUE(run(*reference, zeros, expected));
        for (float b : bad) {
            auto loop = Loop::prepare(index, 48000);
            ASSERT_TRUE(loop);
            std::vector<float> in = zeros;
            std::fill(in.begin() + long(block), in.begin() + long(block + 512), b);
            in[lone] = b;
            ASSERT_TRUE(run(*loop, in, out)) << audition::profiles[size_t(index)].label << " with " << b;
            EXPECT_EQ(out, expected) << audition::profiles[size_t(index)].label << " with " << b;
        }
    }
}

// Huge finite input never crashes a loop: where it reaches the decoded output beyond ±64 the
// loop fails, otherwise what comes out is finite and bounded.
TEST(Loop, HugeInputFailsOrStaysBounded) {
    for (int index : {33, 66, 76, 83, 107, 108, 109}) {
        if (!familyAvailable(index)) continue;
        for (float b : {-1e30f, 3e38f}) {
            auto loop = Loop::prepare(index, 48000);
            ASSERT_TRUE(loop);
            std::vector<float> in(2 * 256 * 40, 0.1f), out;
            for (size_t i = 2 * 256 * 4; i < 2 * 256 * 5; ++i) in[i] = b;
            if (run(*loop, in, out)) {
                for (float y : out) ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 64.0f) << index;
            }
        }
    }
}
