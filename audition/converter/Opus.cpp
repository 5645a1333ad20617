/*
 * Encodes and decodes Opus packets through libopus, with factories that return backends not yet
 * opened. Encoding takes exactly one packet's worth of float frames and appends the result to a
 * PacketQueue; decoding pushes a packet's frames into a PcmStage. The two sides meet in the
 * cookie: the encoder writes its lookahead there, and the decoder drops that much from the start.
 * So open() comes first, and the cookie must be set before the first packet is decoded.
 */
#include "audition/converter/Backend.h"

#include <opus.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace audition::converter {
namespace {

constexpr uint32_t kOpusMaxPacket = 4000;

// Opus through libopus. The cookie is the "OpusHead" of Ogg Opus (RFC 7845): channels, the
// encoder's lookahead as pre-skip (at 48 kHz) and the input rate.
constexpr uint32_t kOpusHeadSize = 19;

class OpusEncoderBackend final : public Encoder {
public:
    explicit OpusEncoderBackend(const AudioStreamBasicDescription& d) noexcept
        : rate(uint32_t(d.sampleRate)), channels(d.channelsPerFrame), frames(d.framesPerPacket) {}
    ~OpusEncoderBackend() override {
        if (enc) opus_encoder_destroy(enc);
    }

    OSStatus open() noexcept override {
        // Zeroed by the trailing parentheses, because drain() feeds it to the encoder.
        silence.reset(new (std::nothrow) float[size_t(frames) * channels]());
        if (!silence) return kMemFullError;
        int err = 0;
        enc = opus_encoder_create(opus_int32(rate), int(channels), OPUS_APPLICATION_AUDIO, &err);
        if (err != OPUS_OK || !enc) {
            enc = nullptr;
            return err == OPUS_ALLOC_FAIL ? kMemFullError : kFormatNotSupported;
        }
        if (opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10)) != OPUS_OK) return kUnspecifiedError;
        opus_int32 lookahead = 0;
        if (opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK || lookahead < 0) return kUnspecifiedError;
        lookaheadFrames = uint32_t(lookahead);
        // The field counts 48 kHz frames whatever the rate: a lookahead of 156 at 24000 is written
        // as 156 * 48000 / 24000 = 312.
        const uint32_t preSkip = uint32_t(uint64_t(lookahead) * 48000 / rate);
        std::memcpy(head, "OpusHead", 8);
        head[8] = 1;
        head[9] = uint8_t(channels);
        head[10] = uint8_t(preSkip & 0xFF);
        head[11] = uint8_t(preSkip >> 8);
        // Least significant byte first: 48000 (0xBB80) is stored as 80 BB 00 00.
        for (int i = 0; i < 4; ++i) head[12 + i] = uint8_t(rate >> (8 * i));
        head[16] = head[17] = 0; // output gain
        head[18] = 0;            // mapping family: mono or stereo
        return 0;
    }

    uint32_t frameSize() const noexcept override { return frames; }

    OSStatus encode(const float* in, uint32_t n, PacketQueue& queue) noexcept override {
        if (!enc || n != frames) return kUnspecifiedError;
        const opus_int32 len = opus_encode_float(enc, in, int(n), out, opus_int32(sizeof out));
        if (len <= 0) return kUnspecifiedError;
        if (!queue.hasRoom(uint32_t(len), 1)) return kUnspecifiedError;
        queue.append(out, uint32_t(len), 1);
        return 0;
    }

    // The lookahead still holds the last input: push it out with silence.
    OSStatus drain(PacketQueue& queue) noexcept override {
        // Only whole packets can be encoded, so the lookahead is rounded up: 312 frames take one
        // packet of 960, or three of 120.
        for (uint32_t done = 0; done < lookaheadFrames; done += frames)
            if (const OSStatus st = encode(silence.get(), frames, queue)) return st;
        return 0;
    }

    OSStatus reset() noexcept override {
        return enc && opus_encoder_ctl(enc, OPUS_RESET_STATE) == OPUS_OK ? 0 : kUnspecifiedError;
    }
    bool hasBitRateSetting() const noexcept override { return true; }

    OSStatus setBitRate(uint32_t bitsPerSecond) noexcept override {
        // libopus reads some negative values as special requests such as OPUS_AUTO, so a rate that
        // would turn negative in opus_int32 is refused first.
        if (!enc || bitsPerSecond > 0x7FFFFFFFu) return kParamError;
        return opus_encoder_ctl(enc, OPUS_SET_BITRATE(opus_int32(bitsPerSecond))) == OPUS_OK ? 0 : kParamError;
    }

    // libopus keeps the rate within 500 .. 300000 per channel.
    uint32_t bitRate() const noexcept override {
        opus_int32 b = 0;
        if (!enc || opus_encoder_ctl(enc, OPUS_GET_BITRATE(&b)) != OPUS_OK || b < 0) return 0;
        return uint32_t(b);
    }

    const uint8_t* cookie(uint32_t& size) const noexcept override {
        size = enc ? kOpusHeadSize : 0;
        return enc ? head : nullptr;
    }

private:
    uint32_t rate, channels, frames;
    uint32_t lookaheadFrames = 0;
    OpusEncoder* enc = nullptr;
    std::unique_ptr<float[]> silence;
    uint8_t head[kOpusHeadSize] = {};
    uint8_t out[kOpusMaxPacket] = {};
};

class OpusDecoderBackend final : public Decoder {
public:
    // 120 ms is the longest Opus packet, so maxFrames (5760 at 48000) holds the output of any
    // valid one.
    explicit OpusDecoderBackend(const AudioStreamBasicDescription& d) noexcept
        : rate(uint32_t(d.sampleRate)), channels(d.channelsPerFrame), maxFrames(rate * 120 / 1000) {}
    ~OpusDecoderBackend() override {
        if (dec) opus_decoder_destroy(dec);
    }

    OSStatus open() noexcept override {
        pcm.reset(new (std::nothrow) float[size_t(maxFrames) * channels]);
        if (!pcm) return kMemFullError;
        int err = 0;
        dec = opus_decoder_create(opus_int32(rate), int(channels), &err);
        if (err != OPUS_OK || !dec) {
            dec = nullptr;
            return err == OPUS_ALLOC_FAIL ? kMemFullError : kFormatNotSupported;
        }
        return 0;
    }

    OSStatus decode(const uint8_t* data, uint32_t size, PcmStage& out) noexcept override {
        if (!dec) return kUnspecifiedError;
        // Checked before decoding, and for the longest packet, because the decoder's state moves
        // on with each call and frames without room would be lost.
        if (out.room() < maxFrames) return kUnspecifiedError;
        const int n = opus_decode_float(dec, data, opus_int32(size), pcm.get(), int(maxFrames), 0);
        if (n < 0) return kBadData;
        // The skip may span packets: with 312 left and packets of 120 frames, 120, 120 and 72 are
        // dropped, and the third passes on 48.
        const uint32_t skip = std::min(skipLeft, uint32_t(n));
        skipLeft -= skip;
        out.push(pcm.get() + size_t(skip) * channels, channels, uint32_t(n) - skip);
        return 0;
    }

    OSStatus drain(PcmStage&) noexcept override { return 0; }

    OSStatus reset() noexcept override {
        // After a reset the stream is taken to start over, so the pre-skip is dropped again.
        skipLeft = preSkip;
        return dec && opus_decoder_ctl(dec, OPUS_RESET_STATE) == OPUS_OK ? 0 : kUnspecifiedError;
    }
    bool takesCookie() const noexcept override { return true; }

    OSStatus setCookie(const uint8_t* data, uint32_t size) noexcept override {
        // The size test comes first, since the later ones read up to byte 18. Versions 0 to 15
        // pass; the channel count must match the decoder's.
        if (size < kOpusHeadSize || std::memcmp(data, "OpusHead", 8) != 0 || (data[8] & 0xF0) != 0 ||
            data[9] != channels || data[18] != 0)
            return kFormatNotSupported;
        // From 48 kHz to the decoder's rate: 312 becomes 156 at 24000. Without a cookie it stays 0
        // and no frames are dropped.
        preSkip = uint32_t(uint64_t(data[10] | (data[11] << 8)) * rate / 48000);
        skipLeft = preSkip;
        return 0;
    }

private:
    uint32_t rate, channels, maxFrames;
    uint32_t preSkip = 0, skipLeft = 0;
    OpusDecoder* dec = nullptr;
    std::unique_ptr<float[]> pcm;
};

} // namespace

namespace opus {

// Asks only for the size of a stereo state, so no codec is built.
bool hasEncoder(Codec) noexcept { return opus_encoder_get_size(2) > 0; }
bool hasDecoder(Codec) noexcept { return opus_decoder_get_size(2) > 0; }

std::unique_ptr<Encoder> makeEncoder(Codec, const AudioStreamBasicDescription& d) {
    return std::make_unique<OpusEncoderBackend>(d);
}

std::unique_ptr<Decoder> makeDecoder(Codec, const AudioStreamBasicDescription& d) {
    return std::make_unique<OpusDecoderBackend>(d);
}

} // namespace opus
} // namespace audition::converter
