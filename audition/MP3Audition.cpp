/*
 * Encodes interleaved stereo floats to MP3 and decodes the result back to floats. `push` appends
 * LAME's output to the byte buffer `stream`; `pull` decodes one whole MP3 frame from its front and
 * hands the PCM out in pieces. `reset` creates the encoder, so it has to succeed before the first
 * `push`. `buffered` counts the bytes waiting to be decoded, `remaining` the decoded frames not
 * yet handed out.
 */
#include "audition/MP3Audition.h"

#include <cmath>
#include <cstring>

#include <lame/lame.h>

// The decoder's only implementation unit in the program.
#define MINIMP3_IMPLEMENTATION
#define MINIMP3_FLOAT_OUTPUT
#define MINIMP3_ONLY_MP3
#include <minimp3.h>

namespace audition {

static_assert(sizeof(mp3dec_t) <= MP3Audition::kDecoderBytes, "minimp3 decoder state does not fit");
static_assert(alignof(mp3dec_t) <= 16, "minimp3 decoder state needs a wider alignment");

std::mutex MP3Audition::library;

namespace {
mp3dec_t* decoderOf(unsigned char* storage) noexcept { return reinterpret_cast<mp3dec_t*>(storage); }
} // namespace

MP3Audition::MP3Audition(uint32_t codecRate, uint32_t bitRate) noexcept : rate(codecRate), kbps(bitRate) {
    std::memset(mp3dec, 0, sizeof mp3dec);
    std::memset(stream, 0, sizeof stream);
    std::memset(frame, 0, sizeof frame);
}

MP3Audition::~MP3Audition() {
    if (lame) {
        std::lock_guard<std::mutex> hold(library);
        lame_close(lame);
    }
}

bool MP3Audition::reset() noexcept {
    if (lame && !dirty) return true;
    buffered = 0;
    remaining = 0;
    // Zeroed memory is a valid starting state for minimp3, and clearing it drops the overlap and
    // bit reservoir of the previous stream.
    std::memset(mp3dec, 0, sizeof mp3dec);

    std::lock_guard<std::mutex> hold(library);
    // The new encoder is made before the old one is closed, so the two never share an address.
    lame_global_flags* fresh = lame_init();
    if (lame) lame_close(lame);
    lame = fresh;
    if (!lame) return false;
    // Tags must stay out of the stream, because `pull` expects an audio frame header at byte 0.
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_set_num_channels(lame, 2) != 0 || lame_set_in_samplerate(lame, int(rate)) != 0 ||
        lame_set_out_samplerate(lame, int(rate)) != 0 || lame_set_mode(lame, JOINT_STEREO) != 0 ||
        lame_set_VBR(lame, vbr_off) != 0 || lame_set_brate(lame, int(kbps)) != 0 ||
        lame_set_bWriteVbrTag(lame, 0) != 0 || lame_set_quality(lame, 3) != 0 || lame_init_params(lame) != 0)
        return false;
    // LAME may settle on other values than those requested. `pull` derives frame lengths from
    // `rate` and `kbps`, so a mismatch has to fail here.
    if (lame_get_brate(lame) != int(kbps) || lame_get_out_samplerate(lame) != int(rate) ||
        lame_get_framesize(lame) != int(kFrameFrames))
        return false;
    dirty = false;
    return true;
}

bool MP3Audition::push(float* frames, unsigned count) noexcept {
    // LAME's documented worst case for one call: 1.25 × samples + 7200 bytes.
    if (count > kMaxPush || !lame || buffered + count + count / 4 + 7200 > kStreamBytes) return false;
    for (unsigned i = 0; i < 2 * count; ++i) {
        const float x = frames[i];
        if (!std::isfinite(x)) return false;
        frames[i] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    }
    // Set before encoding, so that even a failed call makes the next `reset` build a new encoder.
    dirty = true;
    int n;
    {
        std::lock_guard<std::mutex> hold(library);
        n = lame_encode_buffer_interleaved_ieee_float(lame, frames, int(count), stream + buffered,
                                                      int(kStreamBytes - buffered));
    }
    // Zero bytes is a normal result: LAME holds input back until it can complete a frame.
    if (n < 0 || uint32_t(n) > kStreamBytes - buffered) return false;
    buffered += uint32_t(n);
    return true;
}

bool MP3Audition::pull(float*& frames, unsigned& count) noexcept {
    if (remaining == 0 && buffered >= 4) {
        // MPEG-1 Layer III sync, with or without CRC. minimp3 would otherwise skip junk
        // silently; with this and the length check below, a frame must start at byte 0.
        if (stream[0] != 0xFF || (stream[1] & 0xFE) != 0xFA) return false;
        // Frame length in bytes, rounded down, plus the header's padding bit: 320 kbps at 44100 Hz
        // gives 1044 or 1045. With fewer bytes buffered, the call succeeds with no frames.
        const uint32_t length = kbps * 144000u / rate + ((stream[2] >> 1) & 1u);
        if (buffered >= length) {
            mp3dec_frame_info_t info{};
            const int samples = mp3dec_decode_frame(decoderOf(mp3dec), stream, int(length), frame, &info);
            if (samples != int(kFrameFrames) || info.frame_bytes != int(length) || info.channels != 2 ||
                info.hz != int(rate) || info.layer != 3 || info.bitrate_kbps != int(kbps))
                return false;
            buffered -= length;
            // The ranges may overlap, hence memmove. The next frame header now sits at byte 0
            // again.
            std::memmove(stream, stream + length, buffered);
            remaining = kFrameFrames;
        }
    }
    // One call never spans two MP3 frames: with 256 wanted each time, 1152 frames come out as four
    // blocks of 256 and one of 128.
    const unsigned k = remaining < count ? remaining : count;
    count = k;
    frames = k > 0 ? frame + 2 * (kFrameFrames - remaining) : nullptr;
    remaining -= k;
    return true;
}

} // namespace audition
