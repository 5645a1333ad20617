// The MP3 round trip: LAME settings and frame sizes, push limits, pull slicing, the sync check.
#include "audition/MP3Audition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using audition::MP3Audition;

namespace {

// A stereo test tone, continuous across calls.
void tone(float* out, unsigned frames, uint64_t& t, double rate) {
    // The caller's t moves on by one per frame, so successive blocks join without a phase jump.
    // Both peaks, 0.4 and 0.3, stay below full scale, so push has nothing to clamp.
    for (unsigned i = 0; i < frames; ++i, ++t) {
        out[2 * i] = float(0.4 * std::sin(2.0 * M_PI * 440.0 * double(t) / rate));
        out[2 * i + 1] = float(0.3 * std::sin(2.0 * M_PI * 660.0 * double(t) / rate));
    }
}

// The constructor alone leaves no encoder; reset() creates it, so it has to succeed before any
// push. EXPECT is used because gtest's ASSERT macros cannot return from a function that returns a
// value.
std::unique_ptr<MP3Audition> fresh(uint32_t rate, uint32_t kbps) {
    auto m = std::make_unique<MP3Audition>(rate, kbps);
    EXPECT_TRUE(m->reset());
    return m;
}

} // namespace

// The unpadded length is 144 * bit rate / sample rate, rounded down: 144 * 320000 / 48000 = 960
// exactly, while 144 * 320000 / 44100 = 1044.9 gives 1044. Only a rate that leaves a fraction
// needs padded frames to hold the average.
struct FrameSizeCase {
    uint32_t rate, kbps;
    unsigned unpadded; // frame bytes without the padding bit
    bool padding;      // whether the padding bit must also occur
};

class MP3FrameSize : public ::testing::TestWithParam<FrameSizeCase> {};

// Every frame the encoder writes has the length its header implies, and pull consumes exactly it.
TEST_P(MP3FrameSize, FramesHaveTheHeaderLength) {
    const FrameSizeCase c = GetParam();
    auto m = fresh(c.rate, c.kbps);
    float block[2 * 256];
    uint64_t t = 0;
    unsigned frames = 0, padded = 0;
    // Each turn tries to pull first and pushes a block only when nothing came out, so the stream
    // is checked at every fill level on the way to a whole frame.
    while (frames < 40) {
        float* got = nullptr;
        unsigned count = MP3Audition::kFrameFrames;
        // The fill level and the header bits must be taken before pull, which removes the frame's
        // bytes from the stream.
        const uint32_t before = m->buffered;
        // Bit 1 of the third header byte is the padding bit and adds one byte. The test for four
        // bytes comes first, so the header is looked at only once it has been written.
        const bool enough = before >= 4 && before >= c.unpadded + ((m->stream[2] >> 1) & 1u);
        const bool paddedFrame = before >= 4 && (m->stream[2] & 2) != 0;
        ASSERT_TRUE(m->pull(got, count));
        if (count > 0) {
            ASSERT_TRUE(enough);
            EXPECT_EQ(count, MP3Audition::kFrameFrames);
            // Asking for a whole frame leaves no decoded remainder, so each successful pull takes
            // exactly one frame's bytes: 1044, or 1045 with padding, at 44100 Hz and 320 kbps.
            EXPECT_EQ(before - m->buffered, c.unpadded + (paddedFrame ? 1u : 0u));
            padded += paddedFrame;
            ++frames;
            continue;
        }
        // An empty result is right only while the frame is incomplete; this catches a pull that
        // holds back a frame it could decode.
        EXPECT_FALSE(enough);
        tone(block, 256, t, c.rate);
        ASSERT_TRUE(m->push(block, 256));
    }
    // With a fraction of about 0.9 byte per frame, most of the 40 frames are padded but not all,
    // so both kinds must turn up.
    if (c.padding) {
        EXPECT_GT(padded, 0u);
        EXPECT_LT(padded, frames);
    } else {
        EXPECT_EQ(padded, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, MP3FrameSize,
                         ::testing::Values(FrameSizeCase{48000, 320, 960, false}, FrameSizeCase{44100, 320, 1044, true},
                                           FrameSizeCase{48000, 64, 192, false}, FrameSizeCase{44100, 64, 208, true}));

TEST(MP3Audition, PushRejectsTooManyFramesNoEncoderAndNonFinite) {
    std::vector<float> block(2 * 257, 0.1f);
    MP3Audition none(48000, 128);
    EXPECT_FALSE(none.push(block.data(), 1)) << "no encoder before the first reset";

    auto m = fresh(48000, 128);
    EXPECT_FALSE(m->push(block.data(), 257));
    EXPECT_FALSE(m->dirty) << "a refused push leaves the encoder clean";
    EXPECT_TRUE(m->push(block.data(), 256));

    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        std::vector<float> b(2 * 16, 0.0f);
        // Index 13 is the right sample of frame 6, so a check of only the left channel or the
        // first frame would miss it.
        b[13] = bad;
        EXPECT_FALSE(m->push(b.data(), 16)) << bad;
    }
}

TEST(MP3Audition, PushClampsInPlace) {
    auto m = fresh(48000, 128);
    // Finite values are clamped however large they are, even -1e30; only NaN and infinities make
    // push fail. Exactly 1 and -1 pass unchanged.
    float b[2 * 4] = {1.5f, -1.5f, 0.25f, -0.25f, 1.0f, -1.0f, 64.0f, -1e30f};
    ASSERT_TRUE(m->push(b, 4));
    const float want[2 * 4] = {1.0f, -1.0f, 0.25f, -0.25f, 1.0f, -1.0f, 1.0f, -1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], want[i]) << i;
}

// Pushing without pulling stops once the worst case of one more call would not fit.
TEST(MP3Audition, PushRefusesWhatMightNotFit) {
    auto m = fresh(48000, 320);
    float block[2 * 256];
    uint64_t t = 0;
    for (int calls = 0; calls < 200; ++calls) {
        tone(block, 256, t, 48000);
        // LAME's worst case for one call is 1.25 * frames + 7200 bytes; for 256 frames that is 256
        // + 64 + 7200 = 7520. Push must refuse as soon as less room than this is left, even though
        // a typical call writes far less.
        const bool room = m->buffered + 256 + 64 + 7200 <= MP3Audition::kStreamBytes;
        const uint32_t before = m->buffered;
        EXPECT_EQ(m->push(block, 256), room);
        // A refusal must leave the stream as it was, and must not come on the very first call,
        // which would mean that the buffer can never take a block.
        if (!room) {
            EXPECT_EQ(m->buffered, before);
            EXPECT_GT(calls, 0);
            return;
        }
    }
    FAIL() << "the stream never filled";
}

TEST(MP3Audition, PullSlicesOneDecodedFrame) {
    auto m = fresh(48000, 192);
    float block[2 * 256];
    uint64_t t = 0;
    // At 192 kbps a frame is 576 bytes, so 2000 bytes hold more than three: a later pull could
    // decode a second frame if it wrongly wanted to.
    while (m->buffered < 2000) {
        tone(block, 256, t, 48000);
        ASSERT_TRUE(m->push(block, 256));
    }
    float* a = nullptr;
    unsigned n = 100;
    ASSERT_TRUE(m->pull(a, n));
    ASSERT_EQ(n, 100u);
    EXPECT_EQ(a, m->frame);
    for (unsigned k = 1; k < 3; ++k) {
        float* b = nullptr;
        unsigned c = 100;
        ASSERT_TRUE(m->pull(b, c));
        ASSERT_EQ(c, 100u);
        // Samples are interleaved, so a slice of 100 frames moves the pointer by 200 floats: slice
        // 2 starts at frame + 400.
        EXPECT_EQ(b, m->frame + 2 * 100 * k) << "slice " << k;
    }
    EXPECT_EQ(m->remaining, MP3Audition::kFrameFrames - 300);
    // The rest of the frame comes out before another is decoded.
    const uint32_t bytes = m->buffered;
    float* r = nullptr;
    // Asking for more than is left gives only the remainder and does not run on into the next
    // frame. The unchanged byte count below shows that nothing new was decoded.
    unsigned c = 5000;
    ASSERT_TRUE(m->pull(r, c));
    EXPECT_EQ(c, MP3Audition::kFrameFrames - 300);
    EXPECT_EQ(r, m->frame + 2 * 300);
    EXPECT_EQ(m->buffered, bytes);
}

TEST(MP3Audition, PullWithLessThanOneFrameGivesNothing) {
    auto m = fresh(48000, 320);
    // The pointer starts out non-null so that the test sees pull write the null itself.
    float* f = reinterpret_cast<float*>(1);
    unsigned n = 100;
    ASSERT_TRUE(m->pull(f, n)) << "empty stream";
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f, nullptr);

    float block[2 * 256];
    uint64_t t = 0;
    // LAME holds back its first frames; push until some bytes exist but less than a frame.
    while (m->buffered == 0) {
        tone(block, 256, t, 48000);
        ASSERT_TRUE(m->push(block, 256));
    }
    // The encoder may release a whole 960-byte frame at once, and then there is no partial frame
    // to test.
    if (m->buffered < 960) {
        n = 100;
        ASSERT_TRUE(m->pull(f, n));
        EXPECT_EQ(n, 0u);
    }
    m->buffered = 3;
    n = 100;
    ASSERT_TRUE(m->pull(f, n)) << "fewer than four bytes: not even a header";
    EXPECT_EQ(n, 0u);
}

TEST(MP3Audition, PullRejectsAStreamThatDoesNotStartWithAFrame) {
    struct Case {
        uint8_t b0, b1;
        bool ok;
    };
    // In the second byte 0xFB and 0xFA differ only in the protection bit, so a frame with a CRC is
    // accepted too. 0xF3 changes the version bits and 0xFD the layer bits.
    const Case cases[] = {{0xFF, 0xFB, true}, {0xFF, 0xFA, true}, {0xFE, 0xFB, false}, {0x00, 0xFB, false},
                          {0xFF, 0xF3, false} /* MPEG-2 */, {0xFF, 0xFD, false} /* layer II */};
    for (const Case& c : cases) {
        auto m = fresh(48000, 320);
        m->stream[0] = c.b0;
        m->stream[1] = c.b1;
        // 0xE4 reads as 320 kbps, 48000 Hz, no padding, which matches the configuration, so this
        // byte cannot be the cause of a refusal.
        m->stream[2] = 0xE4;
        m->buffered = 100; // less than a frame: only the sync test decides
        float* f = nullptr;
        unsigned n = 10;
        EXPECT_EQ(m->pull(f, n), c.ok) << std::hex << int(c.b0) << ' ' << int(c.b1);
    }
}

// A frame whose header says another bit rate has the wrong length and is refused.
TEST(MP3Audition, PullRejectsAFrameOfAnotherConfiguration) {
    auto enc = fresh(48000, 128);
    float block[2 * 256];
    uint64_t t = 0;
    // A 128 kbps frame is 384 bytes, but the other instance expects 960. With at least 3000 bytes
    // present, the refusal cannot be mistaken for a lack of data.
    while (enc->buffered < 3000) {
        tone(block, 256, t, 48000);
        ASSERT_TRUE(enc->push(block, 256));
    }
    auto dec = fresh(48000, 320);
    std::memcpy(dec->stream, enc->stream, enc->buffered);
    dec->buffered = enc->buffered;
    float* f = nullptr;
    unsigned n = 10;
    EXPECT_FALSE(dec->pull(f, n));
}

TEST(MP3Audition, ResetMakesAnEncoderOnlyWhenNeeded) {
    MP3Audition m(44100, 128);
    ASSERT_TRUE(m.reset());
    const void* first = m.lame;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(m.reset());
    EXPECT_EQ(m.lame, first) << "nothing was pushed: the same encoder";

    float block[2 * 256] = {};
    // Even silence makes the encoder dirty, since what counts is that it was fed, not what it was
    // fed.
    ASSERT_TRUE(m.push(block, 256));
    EXPECT_TRUE(m.dirty);
    ASSERT_TRUE(m.reset());
    EXPECT_NE(m.lame, first) << "after a push the encoder is replaced";
    EXPECT_FALSE(m.dirty);
    EXPECT_EQ(m.buffered, 0u);
    EXPECT_EQ(m.remaining, 0u);
}

TEST(MP3Audition, ResetRefusesSettingsLameWouldChange) {
    // 44100 Hz with 8 kbps is not an MPEG-1 bit rate: LAME would pick another.
    MP3Audition bad(44100, 8);
    EXPECT_FALSE(bad.reset());
    MP3Audition odd(32000, 128); // MPEG-1 rate, but not one the loop uses; still a valid encoder
    EXPECT_TRUE(odd.reset());
}

// The round trip returns the tone: decoded energy comparable to the input's.
TEST(MP3Audition, RoundTripKeepsTheSignal) {
    auto m = fresh(48000, 256);
    float block[2 * 256];
    uint64_t t = 0;
    double inEnergy = 0, outEnergy = 0;
    unsigned out = 0;
    while (out < 48000) {
        float* f = nullptr;
        unsigned n = 1152;
        ASSERT_TRUE(m->pull(f, n));
        if (n > 0) {
            for (unsigned i = 0; i < 2 * n; ++i) {
                ASSERT_TRUE(std::isfinite(f[i]));
                // The first 4800 frames, a tenth of a second, are left out on both sides so that
                // the codec's silent start does not lower the output energy.
                if (out > 4800) outEnergy += double(f[i]) * f[i];
            }
            out += n;
            continue;
        }
        tone(block, 256, t, 48000);
        for (unsigned i = 0; i < 512; ++i)
            if (t > 4800) inEnergy += double(block[i]) * block[i];
        ASSERT_TRUE(m->push(block, 256));
    }
    // Energy per frame is compared because more frames are pushed than come out. The tone's
    // expected value is 0.4 * 0.4 / 2 + 0.3 * 0.3 / 2 = 0.125.
    const double perIn = inEnergy / double(t - 4800), perOut = outEnergy / double(out - 4800);
    EXPECT_NEAR(perOut / perIn, 1.0, 0.05);
}
