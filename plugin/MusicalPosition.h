#pragma once
// Bar and beat tracking of the host transport, and the stream header built from it.
//
// Many hosts report the current bar's start and the time signature but no bar count, or a count
// that jumps; this tracker follows continuous playback bar by bar, remembers the numbers of up
// to 64 recently seen bar starts so a jump back recovers them, and says "unknown" rather than
// guess. Audio thread only; reset by copying a fresh object over it (no allocation).

#include "engine/Protocol.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>

class MusicalPosition {
public:
    static constexpr int64_t kUnknownBar = -131072; // smallest 18-bit two's-complement value
    static constexpr uint32_t kNoPosition = 0x80000000u;

    struct Slot {
        double barStart = 0.0;
        int32_t numerator = 0;
        int32_t denominator = 0;
        int64_t bar = kUnknownBar;
    };

    // The position word: bit 31 set, bar in bits 13..30, beat (from 1) in bits 6..12.
    uint32_t observe(const juce::AudioPlayHead::PositionInfo& info, int64_t blockLength, int sampleRate,
                     bool transportKnown) noexcept;

    // Drops what ties the next block to the last one; the bar memory stays.
    void forget() noexcept;

    Slot slots[64];
    int64_t next = 0;
    double lastBarStart = 0.0;
    int32_t lastNumerator = 0;
    int32_t lastDenominator = 0;
    int64_t lastBar = kUnknownBar;
    double lastPpq = 0.0;
    std::optional<int64_t> expectedSamples;
    std::optional<double> expectedPpq;

private:
    void remember(double barStart, int32_t numerator, int32_t denominator, int64_t bar) noexcept;
    void clearMemory() noexcept;
};

// Timecode frame-rate code 1..19 of the link protocol, 0 for combinations it has no code for.
uint32_t frameRateCode(const juce::AudioPlayHead::FrameRate& rate) noexcept;

// The stream header of a normal block: magic and tag, host time, transport flags with the bar
// and beat word, sample position, timecode origin and frame-rate code. frames, rate and
// sequence stay 0 for the audio path to fill.
ov::Header streamHeader(MusicalPosition& position, const juce::Optional<juce::AudioPlayHead::PositionInfo>& info,
                        int blockLength, int sampleRate, uint64_t hostTime) noexcept;
