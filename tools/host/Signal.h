#pragma once
// Test signals and what the host measures on a plug-in's output. Plain C++, no JUCE.

#include <cstddef>
#include <vector>

namespace ov::host {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    size_t frames() const { return left.size(); }
};

// `seconds` of a two-tone stereo signal at `sampleRate`: 440 Hz and 1 kHz in both channels, the
// 440 Hz tone louder on the left and the 1 kHz tone louder on the right, so that a swap of the
// channels shows. Peak below 0.75.
Stereo twoTone(double sampleRate, double seconds);

// `frames` of uniform noise in [-0.5, 0.5) from a fixed seed: no two stretches alike, so that an
// offset copy cannot pass for an exact one.
Stereo noise(size_t frames, unsigned seed);

struct Levels {
    double rms = 0;
    double peak = 0;
};

Levels levels(const std::vector<float>& channel);

// The first frame at which either channel is not exactly zero; frames() when all are silent.
size_t firstSound(const Stereo& signal);

// True when `output` is `lag` frames of exact silence followed by `input`, sample for sample
// (the last `lag` frames of the input do not fit and are not compared).
bool isDelayedCopy(const Stereo& input, const Stereo& output, size_t lag);

// The largest absolute difference between `output` and `input` delayed by `lag` frames (with
// silence before it).
double maxDifference(const Stereo& input, const Stereo& output, size_t lag);

} // namespace ov::host
