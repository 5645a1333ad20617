/*
 * Turns the host's playhead report for a block into a packed bar-and-beat word and a stream
 * header. The entry point is streamHeader, which takes the word from observe and adds transport
 * flags, sample position and timecode. Inside, observe compares the block with the prediction left
 * by the one before, settles the bar number from the host, the remembered slots or by counting on,
 * then predicts the next block. Calls must therefore come in block order on the same
 * MusicalPosition, whose state has no locking.
 */
#include "plugin/MusicalPosition.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kEpsilon = 1e-9;
constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();

bool near(double a, double b) noexcept { return std::fabs(a - b) <= kEpsilon; }

} // namespace

// A zero numerator matches no signature that observe accepts, so the next block cannot pass as the
// same bar. lastPpq may stay stale because it is read only while lastBar is known.
void MusicalPosition::forget() noexcept {
    lastBarStart = 0.0;
    lastNumerator = 0;
    lastDenominator = 0;
    lastBar = kUnknownBar;
    expectedSamples.reset();
    expectedPpq.reset();
}

void MusicalPosition::remember(double barStart, int32_t numerator, int32_t denominator, int64_t bar) noexcept {
    // The slots form a ring: once all 64 are used, the oldest entry is overwritten.
    slots[next] = Slot{barStart, numerator, denominator, bar};
    next = (next + 1) % 64;
}

void MusicalPosition::clearMemory() noexcept {
    for (Slot& s : slots) s = Slot{};
}

uint32_t MusicalPosition::observe(const juce::AudioPlayHead::PositionInfo& info, int64_t blockLength, int sampleRate,
                                  bool transportKnown) noexcept {
    // 1. Inputs.
    const auto ppqOpt = info.getPpqPosition();
    const auto barStartOpt = info.getPpqPositionOfLastBarStart();
    const auto bpmOpt = info.getBpm();
    const auto samplesOpt = info.getTimeInSamples();
    const auto barCountOpt = info.getBarCount();
    const auto sigOpt = info.getTimeSignature();
    const double ppq = ppqOpt.orFallback(0.0);
    const double barStart = barStartOpt.orFallback(0.0);
    const double tempo = bpmOpt.orFallback(0.0);
    // The host counts bars from 0 and this code from 1, so a count of 0 becomes bar 1. The maximum
    // value is refused because adding 1 would overflow.
    const int64_t hostBar = (barCountOpt.hasValue() && *barCountOpt != kMaxInt64) ? *barCountOpt + 1 : kUnknownBar;

    // 2, 3. Continuity with the previous block's prediction, which lives for this block only.
    bool continuous = false;
    // Sample counts are integers and must match exactly; the musical position is compared only
    // when a sample count or its prediction is missing.
    if (samplesOpt.hasValue() && expectedSamples.has_value()) continuous = *samplesOpt == *expectedSamples;
    else if (ppqOpt.hasValue() && expectedPpq.has_value()) continuous = std::fabs(ppq - *expectedPpq) <= kEpsilon;
    // Cleared before the early returns below, so a rejected block leaves no old prediction for a
    // later one to match.
    expectedSamples.reset();
    expectedPpq.reset();

    // 4. A usable position.
    if (!ppqOpt.hasValue() || !std::isfinite(ppq) || !sigOpt.hasValue() || !barStartOpt.hasValue() ||
        !std::isfinite(barStart) || sigOpt->numerator <= 0 || sigOpt->denominator <= 0) {
        forget();
        return kNoPosition;
    }
    const int32_t numerator = sigOpt->numerator;
    const int32_t denominator = sigOpt->denominator;
    // Positions are in quarter notes. In 6/8, a point 1.5 quarters into the bar gives 8 * 0.25 *
    // 1.5 = 3 beats, the fourth eighth.
    const double beats = double(denominator) * 0.25 * (ppq - barStart);
    if (!(beats >= 0.0 && beats < double(numerator))) {
        forget();
        return kNoPosition;
    }

    // 5.
    const bool sameBar = numerator == lastNumerator && denominator == lastDenominator && near(lastBarStart, barStart);
    const int64_t beatIndex = int64_t(std::floor(beats));

    // 6. The bar number.
    int64_t bar = kUnknownBar;
    if (hostBar != kUnknownBar && sameBar) {
        if (lastBar == hostBar) {
            bar = hostBar;
        } else {
            // A new host number for the same bar means the count has shifted, so the numbers
            // remembered under the old count go too.
            if (lastBar != kUnknownBar) clearMemory();
            remember(barStart, numerator, denominator, hostBar);
            bar = hostBar;
        }
    } else if (sameBar) {
        bar = lastBar;
    } else {
        int64_t candidate = kUnknownBar;
        if (hostBar != kUnknownBar) {
            candidate = hostBar;
        } else if (std::fabs(barStart) <= kEpsilon) {
            candidate = 1;
        } else if (continuous && ppq >= lastPpq && lastBar != kUnknownBar && lastBar != kMaxInt64 &&
                   lastDenominator != 0 &&
                   std::fabs(double(lastNumerator) * 4.0 / double(lastDenominator) + lastBarStart - barStart) <= kEpsilon) {
            // Counts on only when playback was continuous and the new bar starts one bar length
            // after the last: in 4/4, bar 5 at 16.0 makes a start at 20.0 bar 6.
            candidate = lastBar + 1;
        }
        const Slot* found = nullptr;
        for (const Slot& s : slots) {
            // Empty slots hold a start of 0.0 and would otherwise match a bar at the origin.
            if (s.numerator != 0 && near(s.barStart, barStart)) {
                found = &s;
                break;
            }
        }
        if (found && found->numerator == numerator && found->denominator == denominator &&
            (candidate == kUnknownBar || candidate == found->bar)) {
            bar = found->bar;
        } else {
            // A slot with another signature or number shows that the timeline no longer fits the
            // memory, so all of it is dropped.
            if (found) clearMemory();
            if (candidate != kUnknownBar) {
                remember(barStart, numerator, denominator, candidate);
                bar = candidate;
            }
        }
    }

    // 7. Commit.
    lastBarStart = barStart;
    lastNumerator = numerator;
    lastDenominator = denominator;
    lastBar = bar;
    lastPpq = ppq;

    // 8. Predict the next block.
    if (blockLength > 0 && (info.getIsPlaying() || !transportKnown)) {
        if (samplesOpt.hasValue() && *samplesOpt <= kMaxInt64 - blockLength) expectedSamples = *samplesOpt + blockLength;
        // At 120 bpm and 48000 Hz, 480 samples advance the position by 0.02 quarters.
        if (bpmOpt.hasValue() && std::isfinite(tempo) && tempo > 0.0 && sampleRate > 0)
            expectedPpq = tempo / (double(sampleRate) * 60.0) * double(blockLength) + ppq;
    }

    // 9. The word.
    if (beatIndex > 126) return kNoPosition;
    const int64_t field = (bar >= -131072 && bar <= 131071) ? bar : kUnknownBar;
    // Bar 5, beat 1 gives 0x8000A040. The beat field is at least 1 here, which sets the word apart
    // from a bare kNoPosition.
    return kNoPosition | ((uint32_t(uint64_t(field)) & 0x3FFFFu) << 13) | (uint32_t(beatIndex + 1) << 6);
}

uint32_t frameRateCode(const juce::AudioPlayHead::FrameRate& rate) noexcept {
    const bool pull = rate.isPullDown();
    const bool drop = rate.isDrop();
    switch (rate.getBaseRate()) {
    case 24: return drop ? 0 : (pull ? 7 : 1);
    case 25: return (drop || pull) ? 0 : 2;
    // Pull-down gives 3, pull-down with drop 4, plain 5 and drop 6; the 60 and 120 cases follow
    // the same pattern.
    case 30: return 3 + uint32_t(drop) + 2 * uint32_t(!pull);
    case 48: return drop ? 0 : (pull ? 8 : 9);
    case 50: return (drop || pull) ? 0 : 10;
    case 60: return 11 + uint32_t(drop) + 2 * uint32_t(!pull);
    case 100: return (drop || pull) ? 0 : 15;
    case 120: return 16 + uint32_t(drop) + 2 * uint32_t(!pull);
    default: return 0;
    }
}

ov::Header streamHeader(MusicalPosition& position, const juce::Optional<juce::AudioPlayHead::PositionInfo>& info,
                        int blockLength, int sampleRate, uint64_t hostTime) noexcept {
    ov::Header h = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
    h.hostTime = hostTime;
    if (!info.hasValue()) {
        position.forget();
        h.flags = MusicalPosition::kNoPosition;
        return h;
    }
    const auto samples = info->getTimeInSamples();
    const bool playing = info->getIsPlaying();
    const bool looping = info->getIsLooping();
    // Without a sample time, a stopped host looks the same as one that reports no transport, so
    // observe then predicts as if playing.
    const bool transportKnown = samples.hasValue() || playing || looping;
    const uint32_t word = position.observe(*info, blockLength, sampleRate, transportKnown);
    if (transportKnown) {
        h.flags = word | ov::hflags::transport | (playing ? ov::hflags::playing : 0u) |
                  (samples.hasValue() ? ov::hflags::positionValid : 0u) | (looping ? ov::hflags::looping : 0u);
        h.samplePosition = samples.orFallback(0);
    } else {
        h.flags = word;
    }
    if (const auto fr = info->getFrameRate(); fr.hasValue()) {
        h.frameRateCode = frameRateCode(*fr);
        if (h.frameRateCode != 0) {
            h.flags |= ov::hflags::timecodeValid;
            if (const auto origin = info->getEditOriginTime(); origin.hasValue()) {
                const double base = double(fr->getBaseRate());
                // With a base of 30 and pull-down, an origin of 3600 s becomes 107892 frames.
                const double effective = fr->isPullDown() ? base / 1.001 : base;
                const double frames = std::round(effective * *origin);
                // A non-finite or absurd origin from the host is no timecode we can express.
                if (std::isfinite(frames) && std::fabs(frames) < 9.2e18) h.timecodeOrigin = int64_t(frames);
            }
        }
    }
    return h;
}
