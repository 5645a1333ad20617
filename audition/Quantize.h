#pragma once
// Requantization of float samples to a Linear PCM bit depth, in single precision.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace audition {

// bits 32 (and 0, no depth) leaves x unchanged; otherwise rounds x × 2^(bits−1) half away from zero (by adding
// the float just below 0.5), clamps to [−s, s − 1] and scales back. NaN stays NaN.
inline float quantize(float x, uint32_t bits) noexcept {
    if (bits == 0 || bits >= 32) return x;
    const float s = float(1u << (bits - 1));
    const float y = x * s;
    float q = std::trunc(y + std::copysign(0.49999997f, y));
    if (q < -s) q = -s;
    if (q > s - 1.0f) q = s - 1.0f;
    return q / s;
}

inline void quantize(const float* in, float* out, size_t samples, uint32_t bits) noexcept {
    for (size_t i = 0; i < samples; ++i) out[i] = quantize(in[i], bits);
}

} // namespace audition
