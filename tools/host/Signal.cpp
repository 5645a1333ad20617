/*
 * Generates repeatable stereo test signals and measures or compares what comes back from a
 * plug-in. The comparisons take a lag in frames and treat the input as preceded by that much
 * silence, so a plug-in's latency can be allowed for. The functions keep no state between calls.
 */
#include "tools/host/Signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace ov::host {

Stereo twoTone(double sampleRate, double seconds) {
    // Part frames are dropped, and a negative duration gives an empty signal instead of a huge
    // size.
    const auto frames = size_t(std::max(0.0, std::floor(sampleRate * seconds)));
    Stereo s;
    s.left.resize(frames);
    s.right.resize(frames);
    const double a = 2.0 * std::numbers::pi * 440.0 / sampleRate;
    const double b = 2.0 * std::numbers::pi * 1000.0 / sampleRate;
    for (size_t i = 0; i < frames; ++i) {
        const double low = std::sin(a * double(i));
        const double high = std::sin(b * double(i));
        s.left[i] = float(0.5 * low + 0.2 * high);
        s.right[i] = float(0.2 * low + 0.5 * high);
    }
    return s;
}

Stereo noise(size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    Stereo s;
    s.left.resize(frames);
    s.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = dist(rng);
        // Left and right draw in turn from one generator, so changing the order of these draws
        // changes the signal for a given seed.
        s.right[i] = dist(rng);
    }
    return s;
}

Levels levels(const std::vector<float>& channel) {
    Levels l;
    double sum = 0;
    for (float x : channel) {
        sum += double(x) * double(x);
        l.peak = std::max(l.peak, double(std::fabs(x)));
    }
    // An empty channel keeps the default level of 0 and avoids dividing by zero.
    if (!channel.empty()) l.rms = std::sqrt(sum / double(channel.size()));
    return l;
}

size_t firstSound(const Stereo& signal) {
    for (size_t i = 0; i < signal.frames(); ++i)
        if (signal.left[i] != 0.0f || signal.right[i] != 0.0f) return i;
    return signal.frames();
}

bool isDelayedCopy(const Stereo& input, const Stereo& output, size_t lag) {
    // Lengths must match before indexing. The input's right channel is not checked, so it must be
    // as long as its left.
    if (output.frames() != input.frames() || output.right.size() != output.left.size()) return false;
    for (size_t i = 0; i < output.frames(); ++i) {
        const bool silent = i < lag;
        const float wantLeft = silent ? 0.0f : input.left[i - lag];
        const float wantRight = silent ? 0.0f : input.right[i - lag];
        // Bitwise equality: -0.0 for 0.0 or a rounding difference is not a copy.
        if (std::signbit(output.left[i]) != std::signbit(wantLeft) || output.left[i] != wantLeft) return false;
        if (std::signbit(output.right[i]) != std::signbit(wantRight) || output.right[i] != wantRight) return false;
    }
    return true;
}

double maxDifference(const Stereo& input, const Stereo& output, size_t lag) {
    double worst = 0;
    // Only the shared length is compared, so a missing or extra tail does not show in the result.
    const size_t n = std::min(input.frames(), output.frames());
    for (size_t i = 0; i < n; ++i) {
        const double wantLeft = i < lag ? 0.0 : double(input.left[i - lag]);
        const double wantRight = i < lag ? 0.0 : double(input.right[i - lag]);
        worst = std::max({worst, std::fabs(double(output.left[i]) - wantLeft),
                          std::fabs(double(output.right[i]) - wantRight)});
    }
    return worst;
}

} // namespace ov::host
