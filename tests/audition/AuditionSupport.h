#pragma once
// Helpers shared by the codec-audition tests and benchmark: which codec families this machine
// has, deterministic signals, running a codec loop, and the true round-trip delay of a signal
// found by cross-correlation. No GoogleTest here: the benchmark links it too.

#include "audition/AIFAudition.h"
#include "audition/Loop.h"

#include <chrono>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace auditiontest {

// Whether the catalogue row's codec family can be encoded and decoded here (Linear PCM and MP3
// always can).
bool familyAvailable(int index);

// Deterministic white noise (a linear congruential generator).
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed = 12345) : state(seed) {}
    // The next value in [-1, 1), exact in float as in double.
    double unit() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / 8388608.0 - 1.0;
    }
    // The next value in [-a, a), computed in float.
    float next(float a) { return a * float(unit()); }
};

// 1.5 s of interleaved stereo at `rate` in whole 256-frame blocks: noise of amplitude
// `amplitude` for the first 0.6 s, then silence long enough for a codec's output to come out.
std::vector<float> noiseBurst(unsigned rate, float amplitude, uint32_t seed);

// Two tones, left and right, at frame `t`.
void toneFrame(uint64_t t, float& left, float& right);
// `frames` interleaved stereo frames of the tones into `b`, from frame `t` on (advanced).
void tone(std::vector<float>& b, unsigned frames, uint64_t& t);
bool silent(const std::vector<float>& b);

// Runs the whole 256-frame blocks of `frames` interleaved stereo frames through the loop;
// false at the first call that fails.
bool runBlocks(audition::Loop& loop, const float* in, float* out, size_t frames);
// Runs `in` (a multiple of 256 frames) through the loop into `out` (resized, zeroed first);
// false if any call fails.
bool run(audition::Loop& loop, const std::vector<float>& in, std::vector<float>& out);

// Waits (bounded, 5 s) until the worker has consumed everything queued.
bool waitForWorker(const ov::AIFAudition& a, std::chrono::microseconds poll = std::chrono::microseconds(200));

// In-place radix-2 FFT; the size must be a power of two.
void fft(std::vector<std::complex<double>>& a, bool inverse);
// The mono sum (left + right) of `frames` frames, each channel `stride` samples apart from one
// frame to the next (2 for interleaved stereo, 1 for separate channels).
std::vector<double> monoSum(const float* left, const float* right, size_t frames, size_t stride);
// The lag (0..maxLag, interpolated) at which y best matches x; y is at least as long as x.
double delayByCorrelation(const std::vector<double>& x, const std::vector<double>& y, size_t maxLag);
// The same for interleaved stereo, by the mono sums.
double delayByCorrelation(const std::vector<float>& x, const std::vector<float>& y, size_t maxLag);

} // namespace auditiontest
