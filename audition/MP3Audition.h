#pragma once
// The MP3 round trip of the codec loop: a constant-bit-rate stereo LAME encoder feeding a
// minimp3 decoder, frame by frame. Worker thread only; LAME calls are serialised process-wide
// through `library`, decoding takes no lock. Every failure is a false result.

#include <cstddef>
#include <cstdint>
#include <mutex>

struct lame_global_struct;

namespace audition {

class MP3Audition {
public:
    static constexpr uint32_t kStreamBytes = 12288;
    static constexpr uint32_t kFrameFrames = 1152;
    static constexpr uint32_t kMaxPush = 256;
    // Room for minimp3's decoder state, kept opaque so that only MP3Audition.cpp sees the
    // library's header; the .cpp checks that it fits.
    static constexpr size_t kDecoderBytes = 6672;

    MP3Audition(uint32_t codecRate, uint32_t bitRate) noexcept;
    ~MP3Audition();
    MP3Audition(const MP3Audition&) = delete;
    MP3Audition& operator=(const MP3Audition&) = delete;

    // A fresh encoder and decoder; a no-op when an encoder exists and nothing was pushed since.
    bool reset() noexcept;
    // Encodes `count` (≤ 256) interleaved stereo frames; clamps them to [-1, 1] in place.
    bool push(float* frames, unsigned count) noexcept;
    // On entry `count` is the number wanted; on return `frames` points at `count` decoded
    // frames inside `frame` (valid until the next pull), possibly none.
    bool pull(float*& frames, unsigned& count) noexcept;

    // One process-wide lock for every LAME call.
    static std::mutex library;

    lame_global_struct* lame = nullptr;
    alignas(16) unsigned char mp3dec[kDecoderBytes];
    uint8_t stream[kStreamBytes];
    alignas(16) float frame[2 * kFrameFrames];
    uint32_t buffered = 0;
    uint32_t remaining = 0;
    uint32_t rate = 0;
    uint32_t kbps = 0;
    bool dirty = false;
};

} // namespace audition
