#pragma once
// The PCM part of every converter: channel mapping into the raw FIFO, then rate conversion
// (soxr) into the frame FIFO; without a rate change the two FIFOs are one. One thread at a time.

#include "audition/AudioConverter.h"
#include "audition/converter/Fifo.h"

#include <cstdint>

struct soxr;

namespace audition::converter {

// Copies `n` frames of `from` channels into `to` channels: mono ← stereo is (L + R) / 2,
// stereo ← mono duplicates. `scrub` replaces non-finite samples by 0 (codecs keep state that
// one NaN would spoil for good).
void mapChannels(const float* in, uint32_t from, float* out, uint32_t to, uint32_t n, bool scrub) noexcept;

class PcmStage {
public:
    PcmStage() = default;
    ~PcmStage();
    PcmStage(const PcmStage&) = delete;
    PcmStage& operator=(const PcmStage&) = delete;

    OSStatus open(uint32_t inRate, uint32_t outRate, uint32_t ch, bool scrubInput);

    // Takes these settings and drops the rate converter with its state. It is built when first
    // needed: callers set complexity and quality one after the other, and designing the filter
    // is most of what setting up a converter costs.
    void configure(uint32_t complexityToUse, uint32_t qualityToUse) noexcept;

    // Builds the rate converter if it is due; false, with `status` set, if that fails.
    bool ready(OSStatus& status) noexcept;

    Fifo& raw() noexcept { return ownRaw; }
    Fifo& frames() noexcept { return fromRate != toRate ? ownFrames : ownRaw; }
    double ratio() const noexcept { return double(toRate) / double(fromRate); }

    // Room for `n` more input frames in `raw`.
    uint32_t room() noexcept { return ownRaw.room(); }
    void push(const float* in, uint32_t inChannels, uint32_t n) noexcept {
        ownRaw.room();
        mapChannels(in, inChannels, ownRaw.tail(), channels, n, scrub);
        ownRaw.produced(n);
    }

    // Moves what it can from `raw` through the rate converter; whether anything moved.
    bool advance(OSStatus& status) noexcept;

    // End of input: drains the rate converter's tail; whether anything came.
    bool flush(OSStatus& status) noexcept;

    // Drops all input and filter state; a failure to rebuild the rate converter is reported.
    OSStatus clear() noexcept;

    uint32_t channels = 0;

private:
    void destroyResampler() noexcept;
    Fifo ownRaw, ownFrames;
    soxr* resampler = nullptr;
    uint32_t complexity = kSRCComplexityNormal, quality = kConverterQualityHigh;
    uint32_t fromRate = 0, toRate = 0;
    bool scrub = false, flushed = false;
};

} // namespace audition::converter
