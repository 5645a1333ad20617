#pragma once
// One encode-then-decode round trip for one catalogue row at one host rate, built and run by
// the audition worker only. Two converters are chained in one direction: the decoder is asked
// for host PCM, its input callback (`encoded`) asks the encoder for packets, and the encoder's
// input callback (`source`) hands over the staged host frames. `process` returns exactly as
// many frames as it is given, delayed by `latency` frames, which `calibrate` measured on the
// loop itself when it was built. Any false result leaves the loop broken: discard it.

#include "audition/AudioConverter.h"

#include <cstdint>
#include <memory>

namespace audition {

class MP3Audition;

// Status of the loop's own input callbacks: nothing more to hand over for now ("wpcm").
inline constexpr OSStatus kWaitForPCM = OSStatus(0x7770636D);

class Loop {
public:
    static constexpr uint32_t kBlock = 256;           // frames per pump pass and per process call
    static constexpr uint32_t kPacketBytes = 16384;   // encoder output handed to the decoder
    static constexpr uint32_t kMaxPasses = 256;       // decoder passes in one pump

    // A calibrated loop for row `index` at host rate `rate`, or none.
    static std::unique_ptr<Loop> prepare(int index, unsigned rate);

    // `frames` ≤ 256 interleaved stereo frames in, as many out.
    bool process(const float* in, unsigned frames, float* out) noexcept;

    Loop(int row, unsigned hostRate) noexcept;
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    std::unique_ptr<AudioConverter> encoder;
    std::unique_ptr<AudioConverter> decoder;
    std::unique_ptr<MP3Audition> mp3;
    AudioStreamBasicDescription codecFormat{};
    AudioStreamPacketDescription packet{};
    alignas(16) float staging[2 * kBlock] = {};
    alignas(16) float feed[2 * kBlock] = {};
    alignas(16) float decodedBlock[2 * kBlock] = {};
    alignas(16) uint8_t packetBuffer[kPacketBytes] = {};
    alignas(16) float pcmBlock[2 * kBlock] = {};
    bool quantizeOnly = false;
    uint32_t staged = 0;
    uint32_t consumed = 0;
    std::unique_ptr<float[]> fifo;
    uint32_t fifoCount = 0;
    uint32_t fifoRead = 0;
    uint32_t prefill = 0;
    uint32_t fifoCapacity = 0;
    bool restartRequested = false;
    double latency = 0.0;
    int index = 0;
    unsigned rate = 0;

    // Steps of prepare, public for tests.
    bool open();
    bool configureSRC() noexcept;
    bool calibrate();

    // Where pump sends the decoded frames.
    using Sink = bool (*)(Loop& loop, const float* frames, uint32_t count, void* context);
    bool pump(const float* in, uint32_t frames, Sink sink, void* context) noexcept;

    // The host PCM format at `hostRate`: interleaved stereo float.
    static AudioStreamBasicDescription hostFormat(double hostRate) noexcept;

    // The converters' input callbacks: decoder input (codec packets, or quantized PCM for
    // Linear PCM rows), encoder input (the staged host frames), decoder input for MP3 rows.
    OSStatus encoded(uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription** descriptions) noexcept;
    OSStatus source(uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription** descriptions) noexcept;
    OSStatus mp3PCM(uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription** descriptions) noexcept;

private:
    bool resetConverters() noexcept;
    void primeFifo() noexcept;
};

} // namespace audition
