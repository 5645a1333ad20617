// Requantization to a Linear PCM depth.
#include "audition/Quantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using audition::quantize;

struct QuantizeCase {
    uint32_t bits;
    float in;
    float out;
};

TEST(Quantize, Table) {
    // With s = 2^(bits - 1), a sample is scaled by s, rounded and clamped to -s..s - 1. At 8 bits,
    // 0.999 * 128 = 127.9 rounds to 128 and is cut to 127. At 32 bits the value passes through
    // unchanged, even 3.5.
    const QuantizeCase cases[] = {
        {8, 0.999f, 127.0f / 128.0f}, // rounds to 128, clamped to s - 1
        {8, -1.0f, -1.0f},
        {8, -1.5f, -1.0f},
        {8, 2.0f, 127.0f / 128.0f},
        {8, 0.5f / 128.0f, 1.0f / 128.0f},   // half rounds away from zero
        {8, -0.5f / 128.0f, -1.0f / 128.0f},
        {8, 0.49f / 128.0f, 0.0f},
        {8, 0.0f, 0.0f},
        {12, 1.0f / 2048.0f, 1.0f / 2048.0f},
        {12, 0.7f / 2048.0f, 1.0f / 2048.0f},
        {16, 1.0f, 32767.0f / 32768.0f},
        {16, -1.0f, -1.0f},
        {16, 32766.6f / 32768.0f, 32767.0f / 32768.0f},
        {16, -32767.4f / 32768.0f, -32767.0f / 32768.0f},
        {16, 1.0f / 65536.0f, 1.0f / 32768.0f},
        {16, 0.99999f / 65536.0f, 0.0f},
        {24, 1.0f, 8388607.0f / 8388608.0f},
        {24, -1.0f, -1.0f},
        {32, 0.123456789f, 0.123456789f},
        {32, 3.5f, 3.5f},
        {32, -1e-30f, -1e-30f},
    };
    // Exact comparison works because each divisor is a power of two.
    for (const QuantizeCase& c : cases) EXPECT_EQ(quantize(c.in, c.bits), c.out) << c.bits << " bits, " << c.in;
}

// Every 16-bit result is k / 32768 with k in -32768..32767, and the value closest to the input.
TEST(Quantize, SixteenBitGridAndRange) {
    // One unit of i is half a 16-bit step, so odd values are exact ties; the ends, about 1.07, go
    // past full scale.
    for (int i = -70000; i <= 70000; i += 7) {
        const float x = float(i) / 65536.0f;
        const float q = quantize(x, 16);
        const float k = q * 32768.0f;
        ASSERT_EQ(k, std::trunc(k)) << x;
        ASSERT_GE(k, -32768.0f);
        ASSERT_LE(k, 32767.0f);
        // Clamped inputs can lie further than half a step from their result, so the two end values
        // are left out.
        if (k > -32768.0f && k < 32767.0f) {
            ASSERT_LE(std::fabs(q - x), 0.5f / 32768.0f) << x;
        }
    }
}

TEST(Quantize, BufferFormAliasesAndNaNStaysNaN) {
    float b[4] = {0.999f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
    // Input and output are the same buffer, so each sample must be read before it is overwritten.
    quantize(b, b, 4, 8);
    EXPECT_EQ(b[0], 127.0f / 128.0f);
    EXPECT_EQ(b[1], -1.0f);
    EXPECT_TRUE(std::isnan(b[2]));
    EXPECT_EQ(b[3], 0.25f);
}
