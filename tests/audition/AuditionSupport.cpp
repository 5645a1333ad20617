/*
 * Makes repeatable stereo test signals, drives a codec loop with them in whole blocks, and
 * measures how late the result comes out. A caller typically fills an interleaved buffer, passes
 * it through the loop, then hands input and output to the correlation, which folds each to mono
 * and compares them by FFT. Nothing here keeps state between calls: noise depends only on its
 * seed, tones only on the frame counter that the caller holds.
 */
#include "audition/AuditionSupport.h"

#include "audition/AudioConverter.h"
#include "audition/Catalogue.h"

#include <cmath>
#include <thread>
#include <utility>

namespace auditiontest {

bool familyAvailable(int index) {
    // The index is not range-checked, so it must be a valid catalogue row.
    const uint32_t format = audition::profiles[size_t(index)].format;
    if (format == audition::kFormatLinearPCM || format == audition::fourCC(".mp3")) return true;
    for (uint32_t property : {audition::kFormatPropertyEncoders, audition::kFormatPropertyDecoders}) {
        unsigned char list[768] = {};
        uint32_t size = sizeof list;
        // `size` goes in as the capacity of `list` and comes back as the bytes filled. Only a
        // successful call that returns zero bytes rules the family out.
        if (audition::getFormatProperty(property, 4, &format, &size, list) == 0 && size == 0) return false;
    }
    return true;
}

std::vector<float> noiseBurst(unsigned rate, float amplitude, uint32_t seed) {
    const size_t block = audition::Loop::kBlock;
    // Integer division rounds down to whole blocks: at 48000, 72000 frames become 281 blocks, or
    // 71936 frames, of which the first 28774 carry noise.
    const size_t frames = size_t(rate) * 3 / 2 / block * block;
    std::vector<float> s(2 * frames, 0.0f);
    Noise noise(seed);
    for (size_t i = 0; i < frames * 2 / 5; ++i) {
        s[2 * i] = noise.next(amplitude);
        s[2 * i + 1] = noise.next(amplitude);
    }
    return s;
}

void toneFrame(uint64_t t, float& left, float& right) {
    left = float(0.3 * std::sin(0.0577 * double(t)));
    right = float(0.2 * std::sin(0.0411 * double(t)));
}

void tone(std::vector<float>& b, unsigned frames, uint64_t& t) {
    b.resize(2 * size_t(frames));
    // The phase follows from `t` alone, so successive calls sharing one counter join without a
    // click, whatever their block sizes.
    for (unsigned i = 0; i < frames; ++i, ++t) toneFrame(t, b[2 * i], b[2 * i + 1]);
}

bool silent(const std::vector<float>& b) {
    for (float x : b)
        if (x != 0.0f) return false;
    return true;
}

bool runBlocks(audition::Loop& loop, const float* in, float* out, size_t frames) {
    const size_t block = audition::Loop::kBlock;
    // A tail shorter than a block is not processed, and its part of `out` is left as it was.
    for (size_t f = 0; f + block <= frames; f += block)
        if (!loop.process(in + 2 * f, unsigned(block), out + 2 * f)) return false;
    return true;
}

bool run(audition::Loop& loop, const std::vector<float>& in, std::vector<float>& out) {
    out.assign(in.size(), 0.0f);
    // Sizes count samples, so one stereo block is 512. Empty input passes and gives empty output.
    if (in.size() % (2 * audition::Loop::kBlock) != 0) return false;
    return runBlocks(loop, in.data(), out.data(), in.size() / 2);
}

bool waitForWorker(const ov::AIFAudition& a, std::chrono::microseconds poll) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (a.processed.load() != a.written.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    // Bit-reversal reordering, with `j` the mirrored `i`. Swapping only when i < j moves each pair
    // once: for n = 8, 1 and 4 swap at i = 1 and are left alone at i = 4.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        // The inverse only flips the sign of the angle and does not divide by n. Callers get
        // values n times too large, which moves neither a peak nor its interpolation.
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

std::vector<double> monoSum(const float* left, const float* right, size_t frames, size_t stride) {
    std::vector<double> m(frames);
    for (size_t i = 0; i < frames; ++i) m[i] = double(left[stride * i]) + right[stride * i];
    return m;
}

double delayByCorrelation(const std::vector<double>& x, const std::vector<double>& y, size_t maxLag) {
    const size_t frames = x.size();
    // Padding to at least twice the length keeps the circular correlation from wrapping: negative
    // lags land in the top bins, away from the positive ones. `maxLag` must stay below the length
    // of `x`.
    size_t n = 1;
    while (n < 2 * frames) n <<= 1;
    std::vector<std::complex<double>> X(n), Y(n);
    for (size_t i = 0; i < frames; ++i) {
        X[i] = x[i];
        Y[i] = y[i];
    }
    fft(X, false);
    fft(Y, false);
    // Conjugating X, not Y, makes a late `y` peak at a positive lag.
    for (size_t k = 0; k < n; ++k) Y[k] *= std::conj(X[k]);
    fft(Y, true);
    size_t best = 0;
    for (size_t lag = 1; lag <= maxLag; ++lag)
        if (Y[lag].real() > Y[best].real()) best = lag;
    // A peak at either end of the search range has no neighbour within it on one side, so it is
    // returned uninterpolated.
    if (best == 0 || best == maxLag) return double(best);
    // The vertex of a parabola through three points: 6, 10, 8 give den = -6 and a shift of +0.17
    // frames towards the larger neighbour.
    const double a = Y[best - 1].real(), b = Y[best].real(), c = Y[best + 1].real();
    const double den = a - 2 * b + c;
    return den == 0 ? double(best) : double(best) + 0.5 * (a - c) / den;
}

double delayByCorrelation(const std::vector<float>& x, const std::vector<float>& y, size_t maxLag) {
    const size_t frames = x.size() / 2;
    return delayByCorrelation(monoSum(x.data(), x.data() + 1, frames, 2), monoSum(y.data(), y.data() + 1, frames, 2),
                              maxLag);
}

} // namespace auditiontest
