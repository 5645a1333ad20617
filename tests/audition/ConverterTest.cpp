// The audio converter against real audio: round trips per codec family at host rates, rate
// conversion, bit rates, cookies, reset, the "wpcm" early stop and packet descriptions.
#include "audition/ConverterSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace audition;
using namespace convtest;

// Spells a four-character code with the high byte first, so 0x7770636D reads "wpcm".
std::string name(uint32_t f) {
    return {char(f >> 24), char(f >> 16), char(f >> 8), char(f)};
}

// True when at least one encoder for the format is listed. The 768 bytes are room for 64 entries
// of 12 bytes, and the query replaces size with the bytes it filled, so 0 means none.
bool offered(uint32_t format) {
    uint32_t size = 768;
    ClassDescription list[64];
    return getFormatProperty(kFormatPropertyEncoders, 4, &format, &size, list) == 0 && size > 0;
}

// The converters as the codec loop sets them up: bit rate, cookie, and for the 8 kHz codecs
// minimum-phase medium-quality rate conversion.
struct Pair {
    // Either pointer is null when its converter could not be created, so tests assert on them
    // before use.
    std::unique_ptr<AudioConverter> enc, dec;
    AudioStreamBasicDescription codec{};
};

// Order matters here: the bit rate is set first and the cookie read afterwards, so the cookie
// describes the encoder as it will run. Failures are recorded without stopping, and the pair is
// still returned. A kbps of 0 leaves the bit rate alone, as the fixed-rate codecs need.
Pair loopPair(uint32_t format, uint32_t hostRate, uint32_t kbps) {
    Pair p;
    p.codec = loopCodecFormat(format, hostRate);
    p.enc = make(pcmFormat(hostRate, 2), p.codec);
    p.dec = make(p.codec, pcmFormat(hostRate, 2));
    if (!p.enc || !p.dec) {
        ADD_FAILURE() << "no converters for " << name(format);
        return p;
    }
    if (kbps) {
        uint32_t b = kbps * 1000, size = 4;
        EXPECT_EQ(p.enc->setProperty(kConverterEncodeBitRate, 4, &b), 0);
        EXPECT_EQ(p.enc->getProperty(kConverterEncodeBitRate, &size, &b), 0);
        // b serves for both the request and the answer, so the status checks above matter: a
        // getter that failed without writing would leave the requested value in place and pass
        // this comparison.
        EXPECT_EQ(b, kbps * 1000);
    }
    uint32_t cookieSize = 0;
    // A size of 0 means the codec has no cookie, and the decoder is then left as created.
    if (p.enc->getPropertyInfo(kConverterCompressionMagicCookie, &cookieSize, nullptr) == 0 && cookieSize) {
        std::vector<uint8_t> cookie(cookieSize);
        EXPECT_EQ(p.enc->getProperty(kConverterCompressionMagicCookie, &cookieSize, cookie.data()), 0);
        EXPECT_EQ(p.dec->setProperty(kConverterDecompressionMagicCookie, cookieSize, cookie.data()), 0);
    }
    // One channel singles out the 8 kHz codecs among the formats loopCodecFormat serves. Stereo
    // codecs keep the default rate conversion even when the host rate differs, such as AAC at a
    // 96000 host.
    if (p.codec.sampleRate != hostRate && p.codec.channelsPerFrame == 1) {
        const uint32_t minp = kSRCComplexityMinimumPhase, medium = kConverterQualityMedium;
        for (AudioConverter* c : {p.enc.get(), p.dec.get()}) {
            EXPECT_EQ(c->setProperty(kConverterSampleRateConverterComplexity, 4, &minp), 0);
            EXPECT_EQ(c->setProperty(kConverterSampleRateConverterQuality, 4, &medium), 0);
        }
    }
    return p;
}

// Encodes and decodes the whole signal, including the drain at the end, so the output may be
// longer than the input. A bytesPerPacket of 0 makes decodeAll go by the packet descriptions.
std::vector<float> roundTrip(Pair& p, const std::vector<float>& in) {
    Packets packets;
    EXPECT_EQ(encodeAll(*p.enc, in, 2, packets), 0);
    std::vector<float> out;
    EXPECT_EQ(decodeAll(*p.dec, packets, p.codec.bytesPerPacket, out, 2), 0);
    return out;
}

// ---- format info --------------------------------------------------------------------------------

struct Info {
    // The description as passed to the query, and the same one as it must come back.
    AudioStreamBasicDescription given, completed;
};

class FormatInfo : public testing::TestWithParam<Info> {};

TEST_P(FormatInfo, CompletesThePartlyFilledDescription) {
    AudioStreamBasicDescription d = GetParam().given;
    uint32_t size = sizeof d;
    ASSERT_EQ(getFormatProperty(kFormatPropertyFormatInfo, 0, nullptr, &size, &d), 0);
    // Comparing raw bytes also checks that the fields already given, such as rate and channel
    // count, come back unchanged.
    EXPECT_EQ(std::memcmp(&d, &GetParam().completed, sizeof d), 0) << name(d.formatID);
}

// Expected values follow from the packet layout. Opus at 24000 gets 480 frames, the same 20 ms as
// 960 at 48000. Stereo IMA4 packs 64 frames into 2 * 34 = 68 bytes. G.711 takes one byte per
// channel, so two channels make 2 bytes per frame.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatInfo,
    testing::Values(Info{{44100, kFormatAAC, 0, 0, 0, 0, 2, 0, 0}, {44100, kFormatAAC, 0, 0, 1024, 0, 2, 0, 0}},
                    Info{{48000, kFormatOpus, 0, 0, 960, 0, 2, 0, 0}, {48000, kFormatOpus, 0, 0, 960, 0, 2, 0, 0}},
                    Info{{24000, kFormatOpus, 0, 0, 0, 0, 1, 0, 0}, {24000, kFormatOpus, 0, 0, 480, 0, 1, 0, 0}},
                    Info{{48000, kFormatIMA4, 0, 0, 0, 0, 2, 0, 0}, {48000, kFormatIMA4, 0, 68, 64, 0, 2, 0, 0}},
                    Info{{8000, kFormatULaw, 0, 0, 0, 0, 1, 0, 0}, {8000, kFormatULaw, 0, 1, 1, 1, 1, 8, 0}},
                    Info{{8000, kFormatALaw, 0, 0, 0, 0, 2, 0, 0}, {8000, kFormatALaw, 0, 2, 1, 2, 2, 8, 0}},
                    Info{{96000, kFormatLinearPCM, 0, 0, 0, 0, 2, 0, 0},
                         {96000, kFormatLinearPCM, 9, 8, 1, 8, 2, 32, 0}}));

// ---- round trips ---------------------------------------------------------------------------------

// Tone tolerance (dB) per family and bit rate: lossless-like codecs keep a -6 dBFS tone within
// 0.1 dB; AAC-LC and Opus do too at their top rates, while at their lowest catalogue rates the
// encoder trades tone level for bits (AAC-LC ~0.6 dB, Opus ~1.7 dB on the right channel, which
// low-rate Opus codes with intensity stereo), so those get 1 and 2.5 dB. Noise (band-limited,
// energy compared over the burst) gets 0.5 dB for IMA4/G.711 and the top rates, 1 dB for
// AAC-LC 64 kbps and 2.5 dB for Opus 32 kbps (its band-energy coding is coarse at that rate).
struct Trip {
    uint32_t format;
    // Zero for codecs whose rate is not set.
    uint32_t kbps;
    uint32_t hostRate;
    double toneDb;
    double noiseDb;
};

// Test names may hold only letters, digits and underscores, so the space that pads a three-letter
// code is removed: AAC at 320 and 44100 becomes "aac_320k_44100".
std::string tripName(const testing::TestParamInfo<Trip>& i) {
    std::string f = name(i.param.format);
    f.erase(std::remove(f.begin(), f.end(), ' '), f.end());
    return f + "_" + std::to_string(i.param.kbps) + "k_" + std::to_string(i.param.hostRate);
}

class RoundTrip : public testing::TestWithParam<Trip> {};

// Measures one half second in the middle of a 1.5 second tone, so that neither the codec's
// start-up nor the end of the signal falls into the window.
TEST_P(RoundTrip, SineComesBackAtItsFrequencyAndLevel) {
    const Trip& t = GetParam();
    if (!offered(t.format)) GTEST_SKIP() << "not on this machine";
    Pair p = loopPair(t.format, t.hostRate, t.kbps);
    ASSERT_TRUE(p.enc && p.dec);
    const bool mono = p.codec.channelsPerFrame == 1;
    const double rate = t.hostRate;
    const size_t frames = t.hostRate * 3 / 2;
    // A mono codec averages the sides. Two different tones would each come back at half level,
    // while equal ones keep the 0.5 that the level check divides by.
    const double right = mono ? 997.0 : 1499.0; // mono codecs: the same tone on both sides
    const std::vector<float> in = stereoSine(rate, frames, 997.0, right, 0.5f);
    const std::vector<float> out = roundTrip(p, in);
    ASSERT_GE(out.size(), in.size()); // the end of input drains everything
    const size_t a = t.hostRate / 2, b = t.hostRate;
    const double hz[2] = {997.0, right};
    for (uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c == 0 ? "left" : "right");
        // The tolerance is 0.1 percent, about 1 Hz at 997 Hz, which is tight enough to catch a
        // wrong sample rate.
        EXPECT_NEAR(frequency(out, 2, c, a, b, rate), hz[c], hz[c] * 0.001);
        EXPECT_NEAR(dB(toneAmplitude(out, 2, c, a, b, rate, hz[c]) / 0.5), 0.0, t.toneDb);
    }
}

// Compares energy, not samples, because codecs delay and reshape noise. The burst fills the second
// half second of 1.5 seconds, and the silence around it shows whether anything smears or leaks.
TEST_P(RoundTrip, NoiseBurstComesBackAtItsLevelAndNowhereElse) {
    const Trip& t = GetParam();
    if (!offered(t.format)) GTEST_SKIP() << "not on this machine";
    Pair p = loopPair(t.format, t.hostRate, t.kbps);
    ASSERT_TRUE(p.enc && p.dec);
    const bool mono = p.codec.channelsPerFrame == 1;
    const uint32_t r = t.hostRate;
    std::vector<float> in = noiseBurst(r, r * 3 / 2, r / 2, r, false, 11);
    // The reference is what an ideal codec would return. For mono codecs that is the average of
    // the two independent noises on both sides, which is quieter than either alone.
    std::vector<float> reference = in;
    if (mono)
        for (size_t i = 0; i < reference.size(); i += 2) reference[i] = reference[i + 1] = (in[i] + in[i + 1]) * 0.5f;
    const std::vector<float> out = roundTrip(p, in);
    // Every codec here is well under 100 ms late: measure inside the burst and well outside.
    const size_t a = r * 6 / 10, b = r * 9 / 10;
    // At a 48000 host the burst covers frames 24000 to 48000. Its level is taken from 28800 to
    // 43200, and silence is checked before 19200 and from 57600 to 67200. The gaps leave room for
    // codec delay and for spreading before the burst.
    for (uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c == 0 ? "left" : "right");
        const double level = rms(reference, 2, c, a, b);
        EXPECT_NEAR(dB(rms(out, 2, c, a, b) / level), 0.0, t.noiseDb);
        EXPECT_LT(dB(rms(out, 2, c, 0, r * 4 / 10) / level), -40.0);
        EXPECT_LT(dB(rms(out, 2, c, r * 12 / 10, r * 14 / 10) / level), -40.0);
    }
}

// The 44100 and 96000 hosts make some codecs convert the rate on the way in and out, while at
// 48000 AAC, Opus and IMA4 run without it.
INSTANTIATE_TEST_SUITE_P(
    Families, RoundTrip,
    testing::Values(Trip{kFormatAAC, 320, 44100, 0.1, 0.5}, Trip{kFormatAAC, 320, 48000, 0.1, 0.5},
                    Trip{kFormatAAC, 320, 96000, 0.1, 0.5}, Trip{kFormatAAC, 64, 44100, 1.0, 1.0},
                    Trip{kFormatAAC, 64, 48000, 1.0, 1.0}, Trip{kFormatAAC, 64, 96000, 1.0, 1.0},
                    Trip{kFormatOpus, 256, 44100, 0.1, 0.5}, Trip{kFormatOpus, 256, 48000, 0.1, 0.5},
                    Trip{kFormatOpus, 256, 96000, 0.1, 0.5}, Trip{kFormatOpus, 32, 44100, 2.5, 2.5},
                    Trip{kFormatOpus, 32, 48000, 2.5, 2.5}, Trip{kFormatOpus, 32, 96000, 2.5, 2.5},
                    Trip{kFormatIMA4, 0, 44100, 0.1, 0.5}, Trip{kFormatIMA4, 0, 48000, 0.1, 0.5},
                    Trip{kFormatIMA4, 0, 96000, 0.1, 0.5}, Trip{kFormatULaw, 0, 44100, 0.1, 0.5},
                    Trip{kFormatULaw, 0, 48000, 0.1, 0.5}, Trip{kFormatULaw, 0, 96000, 0.1, 0.5},
                    Trip{kFormatALaw, 0, 44100, 0.1, 0.5}, Trip{kFormatALaw, 0, 48000, 0.1, 0.5},
                    Trip{kFormatALaw, 0, 96000, 0.1, 0.5}),
    tripName);

class MonoCodec : public testing::TestWithParam<uint32_t> {};

// Each tone is on one side only, so averaging halves it: 0.5 becomes (0.5 + 0) / 2 = 0.25. Finding
// both tones at 0.25 on both outputs rules out a codec that takes just the left channel or adds
// the sides without halving.
TEST_P(MonoCodec, GetsTheAverageOfBothChannels) {
    Pair p = loopPair(GetParam(), 48000, 0);
    ASSERT_TRUE(p.enc && p.dec);
    ASSERT_EQ(p.codec.channelsPerFrame, 1u);
    const std::vector<float> out = roundTrip(p, stereoSine(48000, 48000, 997.0, 1499.0, 0.5f));
    const size_t a = 12000, b = 36000;
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_NEAR(dB(toneAmplitude(out, 2, c, a, b, 48000, 997.0) / 0.25), 0.0, 0.1);
        EXPECT_NEAR(dB(toneAmplitude(out, 2, c, a, b, 48000, 1499.0) / 0.25), 0.0, 0.1);
    }
    // Both outputs are copies of one decoded channel, so they must be equal bit for bit, not
    // merely close.
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]) << "frame " << i / 2;
}

INSTANTIATE_TEST_SUITE_P(G711, MonoCodec, testing::Values(kFormatULaw, kFormatALaw));

// ---- PCM to PCM ---------------------------------------------------------------------------------

struct Resample {
    double from, to;
    uint32_t inChannels, outChannels;
};

class PcmConversion : public testing::TestWithParam<Resample> {};

// Converts one second of signal. Both sides carry the same tone, so a stereo to mono mix keeps the
// level at 0.5 and one expectation fits all the channel layouts.
TEST_P(PcmConversion, KeepsFrequencyLevelAndLength) {
    const Resample& r = GetParam();
    auto c = make(pcmFormat(r.from, r.inChannels), pcmFormat(r.to, r.outChannels));
    ASSERT_TRUE(c);
    const size_t frames = size_t(r.from);
    std::vector<float> in = stereoSine(r.from, frames, 997.0, 997.0, 0.5f);
    // The left samples are packed to the front in place. Reading at 2 * i stays at or ahead of
    // writing at i, so no sample is overwritten before it is read; the resize then cuts off the
    // unused half.
    if (r.inChannels == 1)
        for (size_t i = 0; i < frames; ++i) in[i] = in[2 * i];
    in.resize(frames * r.inChannels);
    std::vector<float> out;
    ASSERT_EQ(convertAll(*c, in, r.inChannels, out, r.outChannels), 0);
    const double expectedFrames = double(frames) * r.to / r.from;
    // 96000 frames at 96000 Hz must give 8000 at 8000 Hz, give or take 2 for rounding. Filter
    // delay left in the output, or a tail that was not drained, would show up here.
    EXPECT_NEAR(double(out.size() / r.outChannels), expectedFrames, 2.0);
    for (uint32_t ch = 0; ch < r.outChannels; ++ch) {
        // The middle half of the output avoids the filter's edges at both ends.
        const size_t a = size_t(r.to / 4), b = size_t(r.to * 3 / 4);
        EXPECT_NEAR(frequency(out, r.outChannels, ch, a, b, r.to), 997.0, 0.5);
        EXPECT_NEAR(dB(toneAmplitude(out, r.outChannels, ch, a, b, r.to, 997.0) / 0.5), 0.0, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PcmConversion,
                         testing::Values(Resample{44100, 96000, 2, 2}, Resample{96000, 8000, 2, 2},
                                         Resample{48000, 48000, 2, 1}, Resample{8000, 192000, 1, 2},
                                         Resample{48000, 22050, 1, 1}));

// Minimum phase has no ringing before an impulse; linear phase rings on both sides.
TEST(PcmConversion, MinimumPhaseDoesNotRingAhead) {
    // Sends a single impulse through the converter and returns the share of output energy that
    // lies more than 3 frames before the peak. The ratio makes results comparable whatever the
    // filter's gain.
    auto preRinging = [](uint32_t complexity, uint32_t quality) {
        auto c = make(pcmFormat(48000, 1), pcmFormat(44100, 1));
        EXPECT_TRUE(c);
        EXPECT_EQ(c->setProperty(kConverterSampleRateConverterComplexity, 4, &complexity), 0);
        EXPECT_EQ(c->setProperty(kConverterSampleRateConverterQuality, 4, &quality), 0);
        std::vector<float> in(4800, 0.0f), out;
        in[1000] = 1.0f;
        EXPECT_EQ(convertAll(*c, in, 1, out, 1), 0);
        size_t peak = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        double before = 0, total = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            total += double(out[i]) * out[i];
            // Adding 3 to i rather than subtracting it from peak keeps the unsigned arithmetic
            // from wrapping when the peak is near the start.
            if (i + 3 < peak) before += double(out[i]) * out[i];
        }
        return before / total;
    };
    EXPECT_LT(preRinging(kSRCComplexityMinimumPhase, kConverterQualityMedium), 1e-6);
    // The linear phase case has to exceed its bound, which shows that the measurement can see
    // ringing and that the first result is not small by accident.
    EXPECT_GT(preRinging(kSRCComplexityNormal, kConverterQualityMedium), 1e-3);
}

// Checks the default complexity before changing it, then reads both settings back, so a setter
// that accepts a value and ignores it is caught.
TEST(PcmConversion, RateConverterSettingsReadBack) {
    auto c = make(pcmFormat(48000, 2), pcmFormat(44100, 2));
    ASSERT_TRUE(c);
    uint32_t v = 0, size = 4;
    ASSERT_EQ(c->getProperty(kConverterSampleRateConverterComplexity, &size, &v), 0);
    EXPECT_EQ(v, kSRCComplexityNormal);
    const uint32_t minp = kSRCComplexityMinimumPhase, medium = kConverterQualityMedium;
    ASSERT_EQ(c->setProperty(kConverterSampleRateConverterComplexity, 4, &minp), 0);
    ASSERT_EQ(c->setProperty(kConverterSampleRateConverterQuality, 4, &medium), 0);
    ASSERT_EQ(c->getProperty(kConverterSampleRateConverterComplexity, &size, &v), 0);
    EXPECT_EQ(v, minp);
    ASSERT_EQ(c->getProperty(kConverterSampleRateConverterQuality, &size, &v), 0);
    EXPECT_EQ(v, medium);
}

// The codec loop's rate changes (minimum phase, medium quality) hold their output back no
// longer than their filters need. Fed 256 frames at a time as the loop feeds them, a round trip
// through the lower rate lags the input by less than 1024 frames of that rate; soxr's FFT
// blocks, when sized for throughput, lag 1050 to 1720 here. The loop adds the lag to its
// latency, which "align" must cover.
struct Lag {
    // The host rate, the rate between encoder and decoder, and the format used at that rate.
    uint32_t host, lower, format;
};

class LoopRateChange : public testing::TestWithParam<Lag> {};

// PCM pairs are built by hand because loopPair picks the codec rate itself and could not reach
// rates such as 22050. They get the same minimum phase, medium quality settings that loopPair
// gives the 8 kHz codecs.
TEST_P(LoopRateChange, RoundTripLagsLessThan1024FramesOfTheLowerRate) {
    const Lag& c = GetParam();
    if (c.format != kFormatLinearPCM && !offered(c.format)) GTEST_SKIP() << "not on this machine";
    Pair p;
    if (c.format == kFormatLinearPCM) {
        p.codec = pcmFormat(c.lower, 2);
        p.enc = make(pcmFormat(c.host, 2), p.codec);
        p.dec = make(p.codec, pcmFormat(c.host, 2));
        ASSERT_TRUE(p.enc && p.dec);
        const uint32_t minp = kSRCComplexityMinimumPhase, medium = kConverterQualityMedium;
        for (AudioConverter* x : {p.enc.get(), p.dec.get()}) {
            ASSERT_EQ(x->setProperty(kConverterSampleRateConverterComplexity, 4, &minp), 0);
            ASSERT_EQ(x->setProperty(kConverterSampleRateConverterQuality, 4, &medium), 0);
        }
    } else {
        p = loopPair(c.format, c.host, 0);
        ASSERT_TRUE(p.enc && p.dec);
        // Makes sure that the rate loopPair chose is the one the table states, since the limit
        // below is scaled by it.
        ASSERT_EQ(p.codec.sampleRate, double(c.lower));
    }
    const size_t frames = c.host / 2;
    const std::vector<float> in = noiseBurst(c.host, frames, 0, frames, false, 5);
    Chain chain(*p.enc, *p.dec, p.codec);
    std::vector<float> out;
    double worst = 0;
    // fed counts the frames including the current block, so the block starts at fed - 256. A
    // trailing part shorter than 256 frames is not fed.
    for (size_t fed = 256; fed <= frames; fed += 256) {
        ASSERT_EQ(chain.pump(&in[2 * (fed - 256)], 256, out), 0);
        // The lag is the number of frames put in but not yet returned. The worst value over the
        // run counts, because converters that work in blocks release output unevenly.
        worst = std::max(worst, double(fed) - double(out.size() / 2));
    }
    // Scales host frames to the lower rate: with 48000 and 8000, a lag of 3000 host frames counts
    // as 500, and the limit equals 6144 host frames.
    EXPECT_LT(worst * c.lower / c.host, 1024.0)
        << name(c.format) << " " << c.host << " <-> " << c.lower << ": " << worst << " host frames";
}

INSTANTIATE_TEST_SUITE_P(Rates, LoopRateChange,
                         testing::Values(Lag{48000, 22050, kFormatLinearPCM}, Lag{48000, 8000, kFormatULaw},
                                         Lag{44100, 11025, kFormatLinearPCM}, Lag{44100, 8000, kFormatALaw},
                                         Lag{96000, 12000, kFormatLinearPCM}, Lag{96000, 32000, kFormatLinearPCM},
                                         Lag{192000, 44100, kFormatLinearPCM}, Lag{192000, 8000, kFormatLinearPCM}));

// ---- bit rates ----------------------------------------------------------------------------------

TEST(BitRate, EveryCatalogueRateIsTakenExactlyAtTheLoopsCodecRates) {
    for (int i = 0; i <= kLastIndex; ++i) {
        const Profile& row = profiles[size_t(i)];
        if ((row.format != kFormatAAC && row.format != kFormatOpus) || !offered(row.format)) continue;
        for (uint32_t host : {44100u, 48000u}) {
            SCOPED_TRACE(std::string(row.label) + " at " + std::to_string(host));
            auto enc = make(pcmFormat(host, 2), loopCodecFormat(row.format, host));
            ASSERT_TRUE(enc);
            uint32_t b = row.kbps * 1000, size = 4;
            ASSERT_EQ(enc->setProperty(kConverterEncodeBitRate, 4, &b), 0);
            ASSERT_EQ(enc->getProperty(kConverterEncodeBitRate, &size, &b), 0);
            EXPECT_EQ(b, row.kbps * 1000);
        }
    }
}

// asked is the rate requested, used the rate the encoder must report afterwards.
struct Rounded {
    uint32_t format;
    double rate;
    uint32_t channels;
    uint32_t asked, used;
};

class BitRateRounding : public testing::TestWithParam<Rounded> {};

// Setting an unreachable rate succeeds and is adjusted silently, so the read back is the only sign
// of the change.
TEST_P(BitRateRounding, ReadBackShowsWhatTheEncoderUses) {
    const Rounded& r = GetParam();
    auto enc = make(pcmFormat(48000, 2), codecFormat(r.format, r.rate, r.channels));
    ASSERT_TRUE(enc);
    uint32_t b = r.asked, size = 4;
    ASSERT_EQ(enc->setProperty(kConverterEncodeBitRate, 4, &b), 0);
    ASSERT_EQ(enc->getProperty(kConverterEncodeBitRate, &size, &b), 0);
    EXPECT_EQ(b, r.used); // so a caller's exact check fails
}

// The AAC limits come from 6144 bits per channel in each 1024-frame packet: 2 * 6144 * 8000 / 1024
// = 96000, and at 44100 the same sum gives 529200. The Opus rows cover both ends: 300000 at most
// for one channel, and 500 at least.
INSTANTIATE_TEST_SUITE_P(Encoders, BitRateRounding,
                         testing::Values(Rounded{kFormatAAC, 8000, 2, 320000, 96000},  // 6144 bits per frame
                                         Rounded{kFormatAAC, 44100, 2, 600000, 529200},
                                         Rounded{kFormatOpus, 48000, 1, 320000, 300000},
                                         Rounded{kFormatOpus, 48000, 2, 100, 500}));

// Checks that the reported rate is the one actually spent, at a low and a high setting for each
// codec.
TEST(BitRate, EncodedSizeMatchesTheRateReadBack) {
    for (uint32_t format : {kFormatAAC, kFormatOpus}) {
        for (uint32_t kbps : {format == kFormatAAC ? 64u : 32u, format == kFormatAAC ? 320u : 256u}) {
            SCOPED_TRACE(name(format) + " " + std::to_string(kbps));
            Pair p = loopPair(format, 48000, kbps);
            ASSERT_TRUE(p.enc);
            std::mt19937 gen(3);
            std::uniform_real_distribution<float> u(-0.5f, 0.5f);
            // Two seconds of stereo white noise. It is hard to compress, so the encoder has a use
            // for its full budget and the size reflects the setting.
            std::vector<float> noise(48000 * 2 * 2);
            for (float& x : noise) x = u(gen);
            Packets packets;
            ASSERT_EQ(encodeAll(*p.enc, noise, 2, packets), 0);
            // The duration is taken from the packet count, not the input length, so that packets
            // added by delay and draining count in both size and time.
            const double seconds = double(packets.descriptions.size()) * p.codec.framesPerPacket / 48000.0;
            // The margin is 20 percent: 64 kbps may come out anywhere from 51200 to 76800 bits per
            // second.
            EXPECT_NEAR(double(packets.bytes.size()) * 8.0 / seconds, kbps * 1000.0, kbps * 1000.0 * 0.2);
        }
    }
}

TEST(BitRate, FixedRateCodecsReportTheirRateAndRefuseSettingIt) {
    struct Fixed {
        uint32_t format;
        double rate;
        uint32_t channels, bitRate;
    };
    // The rates follow from the packet layouts. G.711 spends 8 bits on each of 8000 samples, 64000
    // in all. Stereo IMA4 sends 48000 / 64 = 750 packets of 68 bytes each second, and 750 * 68 * 8
    // = 408000.
    for (const Fixed& f : {Fixed{kFormatULaw, 8000, 1, 64000}, Fixed{kFormatALaw, 8000, 1, 64000},
                           Fixed{kFormatIMA4, 48000, 2, 408000}}) {
        auto enc = make(pcmFormat(48000, 2), codecFormat(f.format, f.rate, f.channels));
        ASSERT_TRUE(enc);
        uint32_t b = 64000, size = 4;
        // For G.711 the value asked for is the very rate in use, and it must still be refused.
        EXPECT_EQ(enc->setProperty(kConverterEncodeBitRate, 4, &b), kPropertyNotSupported);
        ASSERT_EQ(enc->getProperty(kConverterEncodeBitRate, &size, &b), 0);
        EXPECT_EQ(b, f.bitRate) << name(f.format);
        // Starts as true so that the query has to clear it; a call that left it untouched would
        // fail the test.
        bool writable = true;
        ASSERT_EQ(enc->getPropertyInfo(kConverterEncodeBitRate, &size, &writable), 0);
        EXPECT_FALSE(writable);
    }
}

// ---- cookies ------------------------------------------------------------------------------------

std::vector<uint8_t> cookieOf(AudioConverter& enc) {
    uint32_t size = 0;
    EXPECT_EQ(enc.getPropertyInfo(kConverterCompressionMagicCookie, &size, nullptr), 0);
    std::vector<uint8_t> c(size);
    if (size) {
        EXPECT_EQ(enc.getProperty(kConverterCompressionMagicCookie, &size, c.data()), 0);
    }
    return c;
}

// The PCM side runs at 48000 and the codec at 44100, so a cookie built from the source rate
// instead of the codec rate would show the wrong index.
TEST(MagicCookie, AacCarriesTheStreamConfiguration) {
    auto enc = make(pcmFormat(48000, 2), codecFormat(kFormatAAC, 44100, 2));
    ASSERT_TRUE(enc);
    const std::vector<uint8_t> c = cookieOf(*enc);
    ASSERT_GE(c.size(), 2u);
    // The fields are packed without regard to bytes: 5 bits of object type, 4 of rate index, 4 of
    // channels. The bytes 0x12 0x10 give 0x12 >> 3 = 2, then (2 << 1) | 0 = 4, then (0x10 >> 3) &
    // 15 = 2.
    EXPECT_EQ(c[0] >> 3, 2);                              // AAC-LC
    EXPECT_EQ(((c[0] & 7) << 1) | (c[1] >> 7), 4);        // 44100 Hz
    EXPECT_EQ((c[1] >> 3) & 15, 2);                       // two channels
    auto good = make(codecFormat(kFormatAAC, 44100, 2), pcmFormat(48000, 2));
    auto otherRate = make(codecFormat(kFormatAAC, 48000, 2), pcmFormat(48000, 2));
    ASSERT_TRUE(good && otherRate);
    EXPECT_EQ(good->setProperty(kConverterDecompressionMagicCookie, uint32_t(c.size()), c.data()), 0);
    // The cookie states 44100, so a decoder created for 48000 has to refuse it rather than decode
    // at the wrong rate.
    EXPECT_EQ(otherRate->setProperty(kConverterDecompressionMagicCookie, uint32_t(c.size()), c.data()),
              kFormatNotSupported);
}

// Decodes the same packets twice, once with the cookie and once without. The decoder without it
// returns the encoder's lead-in as well, so its output must be the other one with preSkip extra
// frames in front.
TEST(MagicCookie, OpusPreSkipReachesTheDecoder) {
    Pair with = loopPair(kFormatOpus, 48000, 128);
    auto plain = make(with.codec, pcmFormat(48000, 2));
    ASSERT_TRUE(with.enc && with.dec && plain);
    const std::vector<uint8_t> c = cookieOf(*with.enc);
    ASSERT_EQ(c.size(), 19u);
    EXPECT_EQ(std::memcmp(c.data(), "OpusHead", 8), 0);
    EXPECT_EQ(c[9], 2);
    // The count is stored low byte first: 0x38 0x01 reads as 0x38 + 0x100 = 312 frames.
    const uint32_t preSkip = c[10] | c[11] << 8;
    EXPECT_GT(preSkip, 0u);
    Packets packets;
    ASSERT_EQ(encodeAll(*with.enc, stereoSine(48000, 24000, 997, 1499, 0.5f), 2, packets), 0);
    std::vector<float> a, b;
    ASSERT_EQ(decodeAll(*with.dec, packets, 0, a, 2), 0);
    ASSERT_EQ(decodeAll(*plain, packets, 0, b, 2), 0);
    // Sizes count samples, so the stereo difference is twice the frame count. This assertion must
    // come before the comparison below, which reads b from that offset on.
    ASSERT_EQ(b.size() - a.size(), size_t(preSkip) * 2);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin() + preSkip * 2));

    std::vector<uint8_t> mono = c;
    // Byte 9 is the channel count checked above. Changing it to 1 makes the cookie disagree with
    // the stereo decoder, which must then refuse it.
    mono[9] = 1;
    EXPECT_EQ(plain->setProperty(kConverterDecompressionMagicCookie, uint32_t(mono.size()), mono.data()),
              kFormatNotSupported);
}

// The setter is given one real byte, so the refusal concerns the property itself and not an empty
// value.
TEST(MagicCookie, CodecsWithoutOneHaveNone) {
    for (uint32_t f : {kFormatIMA4, kFormatULaw}) {
        const AudioStreamBasicDescription codec = loopCodecFormat(f, 48000);
        auto enc = make(pcmFormat(48000, 2), codec);
        auto dec = make(codec, pcmFormat(48000, 2));
        ASSERT_TRUE(enc && dec);
        EXPECT_TRUE(cookieOf(*enc).empty());
        const uint8_t byte = 0;
        EXPECT_EQ(dec->setProperty(kConverterDecompressionMagicCookie, 1, &byte), kPropertyNotSupported);
    }
}

// ---- output stream description --------------------------------------------------------------------

TEST(CurrentFormat, OutputDescriptionIsTheCompletedDestination) {
    auto enc = make(pcmFormat(96000, 2), AudioStreamBasicDescription{48000, kFormatOpus, 0, 0, 960, 0, 2, 0, 0});
    ASSERT_TRUE(enc);
    AudioStreamBasicDescription d{};
    uint32_t size = sizeof d;
    ASSERT_EQ(enc->getProperty(kConverterCurrentOutputStreamDescription, &size, &d), 0);
    EXPECT_EQ(d.formatID, kFormatOpus);
    EXPECT_EQ(d.channelsPerFrame, 2u);
    EXPECT_EQ(d.framesPerPacket, 960u);
    EXPECT_EQ(d.sampleRate, 48000.0);
}

// ---- reset ----------------------------------------------------------------------------------------

struct Family {
    uint32_t format; // "lpcm": PCM → PCM at 32 kHz and back
    uint32_t kbps;
};

// The bit rate is left out of the name, as each format appears once in the list.
std::string familyName(const testing::TestParamInfo<Family>& i) {
    std::string f = name(i.param.format);
    f.erase(std::remove(f.begin(), f.end(), ' '), f.end());
    return f;
}

// The PCM family goes through 32000 Hz so that both converters hold resampling filter state; with
// equal rates there would be little for the reset and wait tests to disturb. Bit rate and cookie
// do not apply to it.
Pair familyPair(const Family& f, uint32_t host) {
    if (f.format != kFormatLinearPCM) return loopPair(f.format, host, f.kbps);
    Pair p;
    p.codec = pcmFormat(32000, 2);
    p.enc = make(pcmFormat(host, 2), p.codec);
    p.dec = make(p.codec, pcmFormat(host, 2));
    return p;
}

class EveryFamily : public testing::TestWithParam<Family> {};

// After reset, the converters behave exactly as new ones: byte for byte and sample for sample.
TEST_P(EveryFamily, ResetLeavesNothingOfEarlierInput) {
    // PCM needs no encoder, so it runs whatever the encoder query says.
    if (!offered(GetParam().format) && GetParam().format != kFormatLinearPCM) GTEST_SKIP();
    Pair used = familyPair(GetParam(), 48000), fresh = familyPair(GetParam(), 48000);
    ASSERT_TRUE(used.enc && used.dec && fresh.enc && fresh.dec);
    // Leave input, codec and filter state inside: a loud tone pumped without an end.
    const std::vector<float> loud = stereoSine(48000, 5000, 3000, 5000, 0.9f);
    std::vector<float> ignored;
    Chain chain(*used.enc, *used.dec, used.codec);
    // The pump ends in a wait and not at the end of input, so partial packets and filter history
    // remain inside both converters.
    ASSERT_EQ(chain.pump(loud.data(), 5000, ignored), 0);
    ASSERT_EQ(used.enc->reset(), 0);
    ASSERT_EQ(used.dec->reset(), 0);

    const std::vector<float> quiet = stereoSine(48000, 38 * 256, 440, 660, 0.1f);
    std::vector<float> a, b;
    // New Chain objects are used for both pairs, so the converters are the only place where
    // anything earlier could survive.
    Chain again(*used.enc, *used.dec, used.codec), first(*fresh.enc, *fresh.dec, fresh.codec);
    for (size_t at = 0; at < 38 * 256; at += 256) {
        ASSERT_EQ(again.pump(quiet.data() + at * 2, 256, a), 0);
        ASSERT_EQ(first.pump(quiet.data() + at * 2, 256, b), 0);
    }
    ASSERT_EQ(a.size(), b.size());
    // Two empty outputs would compare as equal, so there has to be some output for the check to
    // mean anything.
    ASSERT_GT(a.size(), 0u);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

// Feeding in pieces, with "wpcm" stops anywhere and fills of any size, gives exactly what one
// continuous run gives: input taken before a stop is kept, and what the callback pointed at is
// read before it is called again (it overwrites its buffer on every call).
TEST_P(EveryFamily, WaitForPcmKeepsTakenInputForTheNextFill) {
    if (!offered(GetParam().format) && GetParam().format != kFormatLinearPCM) GTEST_SKIP();
    Pair cont = familyPair(GetParam(), 48000), chop = familyPair(GetParam(), 48000);
    ASSERT_TRUE(cont.enc && chop.enc);
    const AudioStreamBasicDescription& codec = cont.codec;
    const std::vector<float> in = stereoSine(48000, 24000, 997, 1499, 0.5f);
    Packets whole;
    ASSERT_EQ(encodeAll(*cont.enc, in, 2, whole), 0);

    struct Feed {
        const std::vector<float>* in;
        size_t pos = 0;
        int calls = 0;
        std::mt19937 gen{5};
        std::vector<float> scratch = std::vector<float>(2 * 700);
    } feed;
    feed.in = &in;
    auto input = [](AudioConverter*, uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription**,
                    void* ctx) -> OSStatus {
        auto* f = static_cast<Feed*>(ctx);
        // Every third call takes nothing and asks to wait, wherever the encoder happens to be
        // within a packet.
        if (++f->calls % 3 == 0) {
            *packets = 0;
            return kWaitForPCM;
        }
        const size_t left = f->in->size() / 2 - f->pos;
        // Hands over 1 to 700 frames, bounded by the request and by what is left. When nothing is
        // left, n is 0 with status 0, which ends the stream.
        const uint32_t n = uint32_t(std::min<size_t>({*packets, left, 1 + f->gen() % 700}));
        // The huge value makes a kept pointer visible: if the encoder read the old buffer after
        // asking again, 1e9 samples would reach the output and the bytes would differ.
        std::fill(f->scratch.begin(), f->scratch.end(), 1e9f); // yesterday's data is gone
        std::memcpy(f->scratch.data(), f->in->data() + f->pos * 2, n * 8);
        data->buffers[0] = AudioBuffer{2, n * 8, f->scratch.data()};
        f->pos += n;
        *packets = n;
        return 0;
    };
    Packets pieces;
    std::vector<uint8_t> buffer(16384);
    std::vector<AudioStreamPacketDescription> descs(64);
    const uint32_t fixed = codec.bytesPerPacket;
    int stopsWithPackets = 0;
    std::mt19937 sizes(9);
    for (int guard = 0; guard < 100000; ++guard) {
        // Asks for 1 to 8 packets, so fills also end because the request is met and not just
        // because input ran out.
        uint32_t n = 1 + sizes() % 8;
        AudioBufferList list{1, {{codec.channelsPerFrame, uint32_t(buffer.size()), buffer.data()}}};
        const OSStatus st = chop.enc->fill(input, &feed, &n, &list, descs.data());
        ASSERT_TRUE(st == 0 || st == kWaitForPCM) << st;
        // Whatever was produced is counted and set, also on an early stop.
        uint32_t bytes = 0;
        for (uint32_t i = 0; i < n; ++i) bytes += fixed ? fixed : descs[i].dataByteSize;
        if (codec.formatID == kFormatLinearPCM) bytes = n * codec.bytesPerFrame;
        ASSERT_EQ(list.buffers[0].dataByteSize, bytes);
        if (st == kWaitForPCM && n > 0) ++stopsWithPackets;
        const size_t base = pieces.bytes.size();
        // Output is kept before the status is looked at, since a stopped fill may still have
        // delivered packets.
        pieces.bytes.insert(pieces.bytes.end(), buffer.begin(), buffer.begin() + bytes);
        for (uint32_t i = 0; i < n && !fixed && codec.formatID != kFormatLinearPCM; ++i)
            pieces.descriptions.push_back({descs[i].startOffset + int64_t(base), 0, descs[i].dataByteSize});
        if (st == 0 && n == 0) break; // end of input reached and drained
    }
    // Makes sure that the interesting case, a stop that also returned packets, really happened
    // during the run.
    EXPECT_GT(stopsWithPackets, 0);
    ASSERT_EQ(pieces.bytes.size(), whole.bytes.size());
    EXPECT_EQ(pieces.bytes, whole.bytes);
    ASSERT_EQ(pieces.descriptions.size(), whole.descriptions.size());
    for (size_t i = 0; i < whole.descriptions.size(); ++i)
        ASSERT_EQ(pieces.descriptions[i].dataByteSize, whole.descriptions[i].dataByteSize) << "packet " << i;
}

// The decoder side of the same: packets handed over one call at a time, stopped by "wpcm"
// every other call, decode to exactly the samples of one continuous run.
TEST_P(EveryFamily, DecoderKeepsPacketsAcrossWaitForPcm) {
    if (!offered(GetParam().format) && GetParam().format != kFormatLinearPCM) GTEST_SKIP();
    Pair p = familyPair(GetParam(), 48000), q = familyPair(GetParam(), 48000);
    ASSERT_TRUE(p.enc && p.dec && q.dec);
    const AudioStreamBasicDescription& codec = p.codec;
    Packets packets;
    ASSERT_EQ(encodeAll(*p.enc, stereoSine(48000, 24000, 997, 1499, 0.5f), 2, packets), 0);
    const bool pcm = codec.formatID == kFormatLinearPCM;
    // The size of one fixed packet, which for PCM is one frame. It is 0 for AAC and Opus, and the
    // callback below then goes by descriptions.
    const uint32_t unit = pcm ? codec.bytesPerFrame : codec.bytesPerPacket;
    std::vector<float> whole;
    // PCM packets come back as bytes, and convertAll takes floats, so they are copied over, 4
    // bytes to a sample.
    if (pcm) {
        std::vector<float> in(packets.bytes.size() / 4);
        std::memcpy(in.data(), packets.bytes.data(), packets.bytes.size());
        ASSERT_EQ(convertAll(*p.dec, in, 2, whole, 2), 0);
    } else {
        ASSERT_EQ(decodeAll(*p.dec, packets, unit, whole, 2), 0);
    }

    struct Feed {
        const Packets* in;
        uint32_t unit;
        size_t next = 0;
        int calls = 0;
        std::vector<uint8_t> scratch = std::vector<uint8_t>(16384);
        AudioStreamPacketDescription one{};
    } feed{&packets, unit};
    auto input = [](AudioConverter*, uint32_t* n, AudioBufferList* data, AudioStreamPacketDescription** d,
                    void* ctx) -> OSStatus {
        auto* f = static_cast<Feed*>(ctx);
        if (++f->calls % 2 == 0) {
            *n = 0;
            return kWaitForPCM;
        }
        // Old contents are overwritten on each call that delivers, so a decoder still pointing at
        // the previous packet would decode garbage and differ from the reference.
        std::fill(f->scratch.begin(), f->scratch.end(), uint8_t(0xA5));
        if (f->unit) {
            const size_t total = f->in->bytes.size() / f->unit;
            // At most 3 packets a call keeps the input scarce, so that waits fall in the middle of
            // fills.
            const size_t k = std::min<size_t>({*n, total - f->next, 3});
            std::memcpy(f->scratch.data(), f->in->bytes.data() + f->next * f->unit, k * f->unit);
            data->buffers[0].data = f->scratch.data();
            data->buffers[0].dataByteSize = uint32_t(k * f->unit);
            f->next += k;
            *n = uint32_t(k);
            return 0;
        }
        if (f->next == f->in->descriptions.size()) {
            *n = 0;
            return 0;
        }
        const AudioStreamPacketDescription& pd = f->in->descriptions[f->next++];
        std::memcpy(f->scratch.data(), f->in->bytes.data() + pd.startOffset, pd.dataByteSize);
        data->buffers[0].data = f->scratch.data();
        data->buffers[0].dataByteSize = pd.dataByteSize;
        // Kept in the feed because the decoder uses the pointer after the callback has returned.
        // The offset is 0, as the packet was copied to the start of scratch.
        f->one = {0, 0, pd.dataByteSize};
        *d = &f->one;
        *n = 1;
        return 0;
    };
    std::vector<float> pieces;
    float block[300 * 2];
    for (int guard = 0; guard < 100000; ++guard) {
        AudioBufferList list{1, {{2, sizeof block, block}}};
        // 300 frames do not divide the 1024 or 960 frames of a packet, so decoded samples must be
        // carried from one fill to the next.
        uint32_t n = 300;
        const OSStatus st = q.dec->fill(input, &feed, &n, &list, nullptr);
        ASSERT_TRUE(st == 0 || st == kWaitForPCM) << st;
        // The byte count must match the frames returned, 8 bytes per stereo frame, even when the
        // fill was stopped early.
        ASSERT_EQ(list.buffers[0].dataByteSize, n * 8);
        pieces.insert(pieces.end(), block, block + n * 2);
        if (st == 0 && n == 0) break;
    }
    ASSERT_EQ(pieces.size(), whole.size());
    EXPECT_EQ(std::memcmp(pieces.data(), whole.data(), whole.size() * sizeof(float)), 0);
}

// After the end of input a converter gives nothing more until it is reset, and then starts over.
TEST_P(EveryFamily, EndOfInputThenResetStartsOver) {
    if (!offered(GetParam().format) && GetParam().format != kFormatLinearPCM) GTEST_SKIP();
    Pair p = familyPair(GetParam(), 48000);
    ASSERT_TRUE(p.enc);
    const std::vector<float> in = stereoSine(48000, 9600, 997, 1499, 0.5f);
    Packets first, again, after;
    ASSERT_EQ(encodeAll(*p.enc, in, 2, first), 0);
    ASSERT_EQ(encodeAll(*p.enc, in, 2, after), 0);
    EXPECT_TRUE(after.bytes.empty());
    ASSERT_EQ(p.enc->reset(), 0);
    ASSERT_EQ(encodeAll(*p.enc, in, 2, again), 0);
    EXPECT_EQ(again.bytes, first.bytes);
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamily,
                         testing::Values(Family{kFormatAAC, 128}, Family{kFormatOpus, 96}, Family{kFormatIMA4, 0},
                                         Family{kFormatULaw, 0}, Family{kFormatALaw, 0}, Family{kFormatLinearPCM, 0}),
                         familyName);

// ---- packet descriptions ---------------------------------------------------------------------------

TEST(PacketDescriptions, VariableSizePacketsAreLaidEndToEnd) {
    for (uint32_t f : {kFormatAAC, kFormatOpus}) {
        Pair p = loopPair(f, 48000, 128);
        ASSERT_TRUE(p.enc);
        const std::vector<float> in = stereoSine(48000, 48000, 997, 1499, 0.5f);
        size_t pos = 0;
        // The signal and the read position travel through ctx, because the callback captures
        // nothing.
        auto input = [](AudioConverter*, uint32_t* n, AudioBufferList* data, AudioStreamPacketDescription**,
                        void* ctx) -> OSStatus {
            auto* st = static_cast<std::pair<const std::vector<float>*, size_t*>*>(ctx);
            const uint32_t k = uint32_t(std::min<size_t>(*n, st->first->size() / 2 - *st->second));
            data->buffers[0] = AudioBuffer{2, k * 8, const_cast<float*>(st->first->data() + *st->second * 2)};
            *st->second += k;
            *n = k;
            return 0;
        };
        std::pair<const std::vector<float>*, size_t*> ctx{&in, &pos};
        std::vector<uint8_t> buffer(16384);
        AudioStreamPacketDescription descs[16];
        AudioBufferList list{1, {{2, uint32_t(buffer.size()), buffer.data()}}};
        uint32_t n = 16;
        ASSERT_EQ(p.enc->fill(input, &ctx, &n, &list, descs), 0);
        // 16 AAC packets take 16 * 1024 = 16384 frames and Opus takes fewer, well below the 48000
        // supplied, so the input cannot run out and the full count is due.
        ASSERT_EQ(n, 16u);
        int64_t at = 0;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(descs[i].startOffset, at);
            EXPECT_GT(descs[i].dataByteSize, 0u);
            // Zero here means that the packet holds the format's usual number of frames; only the
            // byte size varies.
            EXPECT_EQ(descs[i].variableFramesInPacket, 0u);
            at += descs[i].dataByteSize;
        }
        // The sizes must add up to the bytes reported for the buffer, so nothing is written after
        // the last packet.
        EXPECT_EQ(uint32_t(at), list.buffers[0].dataByteSize);
        EXPECT_EQ(list.buffers[0].numberChannels, 2u);
    }
}

// Compares an encode into ample space with one into a tiny buffer. A packet that does not fit must
// wait for the next fill and not be dropped.
TEST(PacketDescriptions, AFullOutputBufferKeepsTheNextPacket) {
    Pair p = loopPair(kFormatIMA4, 48000, 0);
    ASSERT_TRUE(p.enc);
    const std::vector<float> in = stereoSine(48000, 4800, 997, 1499, 0.5f);
    Packets whole, pieces;
    ASSERT_EQ(encodeAll(*p.enc, in, 2, whole), 0);
    // The first encode ran to the end of input, so without this reset the second would produce
    // nothing.
    ASSERT_EQ(p.enc->reset(), 0);
    size_t pos = 0;
    auto input = [](AudioConverter*, uint32_t* n, AudioBufferList* data, AudioStreamPacketDescription**,
                    void* ctx) -> OSStatus {
        auto* st = static_cast<std::pair<const std::vector<float>*, size_t*>*>(ctx);
        const uint32_t k = uint32_t(std::min<size_t>(*n, st->first->size() / 2 - *st->second));
        data->buffers[0] = AudioBuffer{2, k * 8, const_cast<float*>(st->first->data() + *st->second * 2)};
        *st->second += k;
        *n = k;
        return 0;
    };
    std::pair<const std::vector<float>*, size_t*> ctx{&in, &pos};
    for (int guard = 0; guard < 10000; ++guard) {
        // The size is 214 bytes while 8 packets are asked for. Three packets take 204 bytes, and
        // the 10 left over are too few for a fourth, so space and not the request ends the fill.
        uint8_t buffer[68 * 3 + 10]; // room for three packets and a bit
        AudioBufferList list{1, {{2, sizeof buffer, buffer}}};
        uint32_t n = 8;
        ASSERT_EQ(p.enc->fill(input, &ctx, &n, &list, nullptr), 0);
        if (n == 0) break;
        EXPECT_LE(n, 3u);
        EXPECT_EQ(list.buffers[0].dataByteSize, n * 68);
        pieces.bytes.insert(pieces.bytes.end(), buffer, buffer + n * 68);
    }
    // Equal bytes show that no packet was lost, repeated or cut at the boundaries between fills.
    EXPECT_EQ(pieces.bytes, whole.bytes);
}

} // namespace
