/*
 * Decides which formats the converter accepts and fills in what the caller left at zero. codecOf()
 * turns a format ID into a Codec, which completeDescription() uses to pick the rules for the
 * remaining fields. Fields without a meaning for a format must be zero. A refused description may
 * already be partly filled in, so it should be called on a copy.
 */
#include "audition/converter/Formats.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace audition::converter {

// codec is written only on success, so a caller that ignores the result keeps its own initial
// value.
bool codecOf(uint32_t format, Codec& codec) noexcept {
    switch (format) {
    case kFormatLinearPCM: codec = Codec::pcm; return true;
    case kFormatAAC: codec = Codec::aac; return true;
    case kFormatOpus: codec = Codec::opus; return true;
    case kFormatIMA4: codec = Codec::ima4; return true;
    case kFormatULaw: codec = Codec::ulaw; return true;
    case kFormatALaw: codec = Codec::alaw; return true;
    default: return false;
    }
}

OSStatus completeDescription(AudioStreamBasicDescription& d) noexcept {
    Codec codec;
    if (!codecOf(d.formatID, codec)) return kFormatNotSupported;
    // The range test is negated so that NaN, which fails every comparison, is refused too.
    // Fractions are refused because the rate is used as an integer from here on.
    if (!(d.sampleRate >= 8000.0 && d.sampleRate <= 192000.0) || d.sampleRate != std::floor(d.sampleRate))
        return kFormatNotSupported;
    const uint32_t ch = d.channelsPerFrame;
    if (ch != 1 && ch != 2) return kFormatNotSupported;
    const uint32_t rate = uint32_t(d.sampleRate);
    // Zero asks for the value and anything else must equal it: for stereo PCM, bytesPerFrame 0
    // becomes 8, 8 passes and 4 fails.
    auto settle = [](uint32_t& field, uint32_t value) {
        if (field == 0) field = value;
        return field == value;
    };
    d.reserved = 0;
    switch (codec) {
    case Codec::pcm: {
        if (d.formatFlags == 0) d.formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked;
        const uint32_t refused = kFormatFlagIsBigEndian | kFormatFlagIsSignedInteger | kFormatFlagIsNonInterleaved;
        if (!(d.formatFlags & kFormatFlagIsFloat) || (d.formatFlags & refused)) return kFormatNotSupported;
        if (!settle(d.bitsPerChannel, 32) || !settle(d.bytesPerFrame, 4 * ch) || !settle(d.bytesPerPacket, 4 * ch) ||
            !settle(d.framesPerPacket, 1))
            return kFormatNotSupported;
        return 0;
    }
    case Codec::aac: {
        static constexpr uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000,
                                             32000, 44100, 48000, 64000, 88200, 96000};
        if (std::find(std::begin(rates), std::end(rates), rate) == std::end(rates)) return kFormatNotSupported;
        // The flags field carries the MPEG-4 object type: 0 (unspecified) or 2 (AAC-LC).
        if (d.formatFlags != 0 && d.formatFlags != 2) return kFormatNotSupported;
        // bytesPerPacket must stay zero, which is how the converter recognises variable packets.
        if (!settle(d.framesPerPacket, 1024) || d.bytesPerPacket || d.bytesPerFrame || d.bitsPerChannel)
            return kFormatNotSupported;
        return 0;
    }
    case Codec::opus: {
        if (rate != 8000 && rate != 12000 && rate != 16000 && rate != 24000 && rate != 48000)
            return kFormatNotSupported;
        // The default is 20 ms, and the loop accepts 2.5, 5, 10, 20, 40 and 60 ms. At 48000 the
        // unit rate / 400 is 120 frames, so 120 to 2880 pass.
        if (d.framesPerPacket == 0) d.framesPerPacket = rate / 50;
        bool frameOk = false;
        for (uint32_t k : {1u, 2u, 4u, 8u, 16u, 24u}) frameOk |= d.framesPerPacket == rate / 400 * k;
        if (!frameOk || d.formatFlags || d.bytesPerPacket || d.bytesPerFrame || d.bitsPerChannel)
            return kFormatNotSupported;
        return 0;
    }
    case Codec::ima4:
        if (d.formatFlags || !settle(d.framesPerPacket, 64) || !settle(d.bytesPerPacket, 34 * ch) || d.bytesPerFrame ||
            d.bitsPerChannel)
            return kFormatNotSupported;
        return 0;
    case Codec::ulaw:
    case Codec::alaw:
        if (d.formatFlags || !settle(d.framesPerPacket, 1) || !settle(d.bytesPerPacket, ch) ||
            !settle(d.bytesPerFrame, ch) || !settle(d.bitsPerChannel, 8))
            return kFormatNotSupported;
        return 0;
    }
    return kFormatNotSupported;
}

} // namespace audition::converter
