#pragma once
// What the converter asks of a codec, and the table of codec backends. A backend is one file
// (Libav.cpp, Opus.cpp) offering an encoder and a decoder behind these interfaces; adding one
// means that file and its row in Backends.cpp.

#include "audition/AudioConverter.h"
#include "audition/converter/Formats.h"
#include "audition/converter/PacketQueue.h"
#include "audition/converter/PcmStage.h"

#include <cstdint>
#include <memory>

namespace audition::converter {

class Encoder {
public:
    virtual ~Encoder() = default;
    virtual OSStatus open() noexcept = 0;
    // Frames per encode call: fixed, or 0 when any count up to kMaxChunk will do.
    virtual uint32_t frameSize() const noexcept = 0;
    virtual OSStatus encode(const float* frames, uint32_t n, PacketQueue& queue) noexcept = 0;
    virtual OSStatus drain(PacketQueue& queue) noexcept = 0;
    virtual OSStatus reset() noexcept = 0;
    virtual bool hasBitRateSetting() const noexcept = 0;
    virtual OSStatus setBitRate(uint32_t bitsPerSecond) noexcept = 0;
    virtual uint32_t bitRate() const noexcept = 0;
    virtual const uint8_t* cookie(uint32_t& size) const noexcept = 0;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual OSStatus open() noexcept = 0;
    // Decodes one packet (or, for fixed-size packets, a run of them) into `out`.
    virtual OSStatus decode(const uint8_t* data, uint32_t size, PcmStage& out) noexcept = 0;
    virtual OSStatus drain(PcmStage& out) noexcept = 0;
    virtual OSStatus reset() noexcept = 0;
    virtual bool takesCookie() const noexcept = 0;
    virtual OSStatus setCookie(const uint8_t* data, uint32_t size) noexcept = 0;
};

// One codec's backend. The constructors take the completed codec-side description; they may
// throw std::bad_alloc, nothing else; open() reports every other failure.
struct Backend {
    Codec codec;
    uint32_t manufacturer; // of the encoder and decoder entries of the format queries
    bool (*hasEncoder)(Codec codec) noexcept;
    bool (*hasDecoder)(Codec codec) noexcept;
    std::unique_ptr<Encoder> (*makeEncoder)(Codec codec, const AudioStreamBasicDescription& d);
    std::unique_ptr<Decoder> (*makeDecoder)(Codec codec, const AudioStreamBasicDescription& d);
};

// The backend of a codec; null for PCM, which needs none.
const Backend* backendFor(Codec codec) noexcept;

// The backends' entry points, for the table.
namespace libav {
bool hasEncoder(Codec codec) noexcept;
bool hasDecoder(Codec codec) noexcept;
std::unique_ptr<Encoder> makeEncoder(Codec codec, const AudioStreamBasicDescription& d);
std::unique_ptr<Decoder> makeDecoder(Codec codec, const AudioStreamBasicDescription& d);
} // namespace libav

namespace opus {
bool hasEncoder(Codec codec) noexcept;
bool hasDecoder(Codec codec) noexcept;
std::unique_ptr<Encoder> makeEncoder(Codec codec, const AudioStreamBasicDescription& d);
std::unique_ptr<Decoder> makeDecoder(Codec codec, const AudioStreamBasicDescription& d);
} // namespace opus

} // namespace audition::converter
