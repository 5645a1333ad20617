#pragma once
// Renders a stereo file through the engine's audio path with one catalogue row auditioned on
// the DAW output, block by block and no faster than the audition worker keeps up, and returns
// the DAW output aligned with the input (the preparation silence and the audition latency cut).

#include "Wav.h"

#include <cstdint>
#include <string>

namespace render {

struct Result {
    int index = 0;
    uint32_t latency = 0;    // frames, the audition latency the engine reported
    uint64_t gapBlocks = 0;  // blocks in which the audition fell behind (a gap)
};

// A catalogue row from its index ("77") or its exact label ("AAC-LC · 256 kbps"); -1 and a
// reason when neither.
int parseRow(const std::string& text, std::string& error);

// Whether `index` can be auditioned on a stereo file at `rate`; a reason when not.
bool checkRow(int index, unsigned rate, std::string& error);

// Renders `in` (stereo) into `out`, same length and rate. False with a reason on any failure,
// including a codec that fails while running.
bool renderFile(int index, const Audio& in, Audio& out, Result& result, std::string& error);

// A test signal for listening and comparing: tones, a chord, noise bursts and clicks.
Audio testSignal(unsigned rate, double seconds);

} // namespace render
