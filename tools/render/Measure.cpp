/*
 * Accumulates loudness, peak, overs, energy and spectrum figures for interleaved stereo float
 * audio handed over in blocks of any size. Each block is cut into short chunks; a chunk updates
 * the per-window sums and sample overs, passes through the libebur128 states, then feeds the FFT
 * buffer. The running frame count ties these steps together and moves on only when a chunk is
 * finished, so positions hold across calls. The last call turns the raw sums into the final
 * measurement.
 */
#include "Measure.h"

#include <ebur128.h>

#include <algorithm>
#include <complex>
#include <cstring>

namespace render {
namespace {

constexpr size_t kChunk = 128;  // frames per loudness call: the resolution of the over search
constexpr unsigned kTail = 16;  // frames that fill the true-peak interpolator's memory (13)

// In-place radix-2 forward transform, unscaled. The length must be a power of two, because both
// the index reversal and the doubling butterflies rely on halving it evenly.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        // Adds one to j from its top bit downwards, keeping j the bit-reversed i: for n = 8, i =
        // 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped
        // back.
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / double(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// The louder of the two channels; a channel whose query fails counts as 0.
double channelPeak(ebur128_state* st, int (*get)(ebur128_state*, unsigned, double*)) {
    double peak = 0;
    for (unsigned c = 0; c < 2; ++c) {
        double v = 0;
        if (get(st, c, &v) == EBUR128_SUCCESS) peak = std::max(peak, v);
    }
    return peak;
}

} // namespace

Meter::Meter(unsigned sampleRate, bool spectrum) : rate(sampleRate) {
    main = ebur128_init(2, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
    replay = ebur128_init(2, rate, EBUR128_MODE_TRUE_PEAK);
    // libebur128 oversamples 4 times below 96 kHz and twice below 192 kHz with a 49-tap filter,
    // whose output for input frame n is centred on frame n - 6 (n - 12); at 192 kHz it takes the
    // samples themselves.
    interpolatorDelay = rate < 96000 ? 6 : rate < 192000 ? 12 : 0;
    m.rate = rate;
    // A tenth of a second, 4410 frames at 44100 Hz; at least 1, since frame numbers are divided by
    // it.
    m.windowFrames = std::max(1u, rate / 10);
    if (spectrum) {
        m.spectrumSize = kSpectrumSize;
        m.spectrum.assign(kSpectrumSize / 2 + 1, 0.0);
        fftInput.reserve(2 * kSpectrumSize);
    }
}

Meter::~Meter() {
    if (main) ebur128_destroy(&main);
    if (replay) ebur128_destroy(&replay);
}

void Meter::truePeakOver(uint64_t frame) {
    ++m.truePeakOvers;
    const size_t w = size_t(frame / m.windowFrames);
    if (w < m.windows.size()) ++m.windows[w].truePeakOvers;
    // Lists a new position only when more than 10 ms have passed since the previous over, listed
    // or not, so one long run gives one entry. At 48000 Hz, overs at frames 1000, 1400 and 1800
    // list only 1000; the next to be listed is 2281 or later.
    if ((!anyTruePeakOver || frame > lastTruePeakOver + rate / 100) && m.firstTruePeakOvers.size() < kFirstOvers)
        m.firstTruePeakOvers.push_back(double(frame) / rate);
    lastTruePeakOver = frame;
    anyTruePeakOver = true;
}

// The chunk again, a frame at a time, into a second state whose interpolator has been given the
// same recent frames: each frame's own reconstructed peak, so that every over is counted and
// placed to the sample.
void Meter::replayChunk(const float* frames, size_t count) {
    const uint64_t start = m.frames;
    // Flushes whatever the interpolator kept from an earlier replay. The tail must still hold the
    // frames just before this chunk, and m.frames must still be the chunk's first frame.
    ebur128_add_frames_float(replay, tail, kTail);
    for (size_t j = 0; j < count; ++j) {
        ebur128_add_frames_float(replay, frames + 2 * j, 1);
        if (channelPeak(replay, ebur128_prev_true_peak) > 1.0) {
            const uint64_t at = start + j;
            // Shifts the over back to the frame it is centred on: at 44100 Hz, output for frame
            // 100 counts at 94. Peaks centred before the first frame are dropped.
            if (at >= interpolatorDelay) truePeakOver(at - interpolatorDelay);
        }
    }
}

void Meter::addChunk(const float* frames, size_t count) {
    ebur128_add_frames_float(main, frames, count);
    // The frame-by-frame replay is costly, so it runs only for chunks whose overall peak exceeds
    // full scale. It must come before the tail is overwritten below.
    if (channelPeak(main, ebur128_prev_true_peak) > 1.0) replayChunk(frames, count);
    // Keep the last kTail frames for the next replay.
    if (count >= kTail) {
        std::memcpy(tail, frames + 2 * (count - kTail), sizeof tail);
    } else {
        // A short chunk slides the tail: with 5 new frames, the newest 11 old ones move to the
        // front and the 5 follow. The ranges overlap, hence memmove.
        std::memmove(tail, tail + 2 * count, (kTail - count) * 2 * sizeof(float));
        std::memcpy(tail + 2 * (kTail - count), frames, count * 2 * sizeof(float));
    }
}

void Meter::spectrumFrame(const float* frames, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        fftInput.push_back(frames[2 * i]);
        fftInput.push_back(frames[2 * i + 1]);
        // Samples carry over between calls until a full block is held. Blocks do not overlap, and
        // an incomplete last one never reaches the spectrum.
        if (fftInput.size() < 2 * kSpectrumSize) continue;
        // Both channels in one complex transform (left real, right imaginary), Hann-windowed.
        std::vector<std::complex<double>> z(kSpectrumSize);
        for (size_t k = 0; k < kSpectrumSize; ++k) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(k) / kSpectrumSize);
            z[k] = {w * fftInput[2 * k], w * fftInput[2 * k + 1]};
        }
        fft(z);
        for (size_t k = 0; k <= kSpectrumSize / 2; ++k) {
            // For real inputs, z[k] is L + iR and the mirrored conjugate is L - iR, so the sum is
            // 2L and the difference 2iR; dividing the squared magnitudes by 4 gives each channel's
            // power. The modulo maps bin 0 onto itself.
            const std::complex<double> a = z[k], b = std::conj(z[(kSpectrumSize - k) % kSpectrumSize]);
            const double left = std::norm(a + b) / 4, right = std::norm(a - b) / 4;
            m.spectrum[k] += (left + right) / 2;
        }
        ++spectra;
        fftInput.clear();
    }
}

void Meter::add(const float* frames, const float* reference, size_t count) {
    const unsigned wf = m.windowFrames;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kChunk, count - done);
        const float* p = frames + 2 * done;
        const float* r = reference ? reference + 2 * done : nullptr;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t g = m.frames + i;
            const size_t w = size_t(g / wf);
            // Windows are created here, before addChunk runs, so a true-peak over, which lies at
            // or before the current frame, finds its window.
            if (w >= m.windows.size()) m.windows.resize(w + 1);
            Window& win = m.windows[w];
            const float l = p[2 * i], rr = p[2 * i + 1];
            const double e = double(l) * l + double(rr) * rr;
            win.energy += e;
            m.signalEnergy += e;
            const double a = std::max(std::fabs(l), std::fabs(rr));
            m.samplePeak = std::max(m.samplePeak, a);
            if (a > 1.0) {
                ++m.sampleOvers;
                ++win.sampleOvers;
                if ((!anySampleOver || g > lastSampleOver + rate / 100) && m.firstSampleOvers.size() < kFirstOvers)
                    m.firstSampleOvers.push_back(double(g) / rate);
                lastSampleOver = g;
                anySampleOver = true;
            }
            if (r) {
                const double dl = double(l) - r[2 * i], dr = double(rr) - r[2 * i + 1];
                const double d = dl * dl + dr * dr, re = double(r[2 * i]) * r[2 * i] + double(r[2 * i + 1]) * r[2 * i + 1];
                win.difference += d;
                win.reference += re;
                m.differenceEnergy += d;
                m.referenceEnergy += re;
            }
        }
        // Must precede the advance of m.frames, which replayChunk reads as the chunk's start.
        addChunk(p, n);
        if (m.spectrumSize) spectrumFrame(p, n);
        m.frames += n;
        done += n;
    }
    if (reference) m.hasDifference = true;
}

// Call once, after the last add: the spectrum is scaled in place, so a second call would scale it
// again.
Measurement Meter::finish() {
    double loudness = Measurement::kNone;
    // Silence gives minus infinity, which is reported as kNone just like a failed query.
    if (ebur128_loudness_global(main, &loudness) != EBUR128_SUCCESS || !std::isfinite(loudness)) loudness = Measurement::kNone;
    m.loudness = loudness;
    double range = 0;
    if (ebur128_loudness_range(main, &range) == EBUR128_SUCCESS && std::isfinite(range)) m.range = range;
    m.truePeak = std::max(channelPeak(main, ebur128_true_peak), m.samplePeak);
    if (m.spectrumSize) {
        // A sine of amplitude A shows as A² in its bin: the Hann window's gain is N / 4.
        const double scale = spectra ? 1.0 / (double(spectra) * double(kSpectrumSize) * kSpectrumSize / 16.0) : 0.0;
        for (double& p : m.spectrum) p *= scale;
    }
    return m;
}

} // namespace render
