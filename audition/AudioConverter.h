#pragma once
// Audio converter: codecs and sample-rate conversion for the codec audition, shaped after the
// platform converter the audition was designed on, backed here by libavcodec (AAC-LC, IMA4,
// G.711), libopus (Opus) and libsoxr (every rate change). Only audition/converter/ sees those
// libraries: one file per stage and per codec backend, the converter itself in Converter.cpp.
//
// Formats (AudioStreamBasicDescription, 40 bytes, fields as on the platform):
//   "lpcm"  32-bit float, packed, interleaved, little-endian; flags must hold kFormatFlagIsFloat
//           and none of big-endian / signed-integer / non-interleaved; 1 frame per packet,
//           bytesPerFrame = bytesPerPacket = 4 × channels. Any rate 8000..192000.
//   "aac "  AAC-LC, 1024 frames per packet, no fixed packet size (packet descriptions).
//           Rates 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000.
//   "opus"  Opus, rates 8000, 12000, 16000, 24000, 48000; frames per packet 2.5, 5, 10, 20, 40
//           or 60 ms (0 = 20 ms); no fixed packet size (packet descriptions).
//   "ima4"  IMA ADPCM in QuickTime blocks: 64 frames and 34 bytes per channel per packet.
//   "ulaw", "alaw"  G.711: 1 frame and 1 byte per channel per packet, 8 bits per channel.
//   Codec rates other than those listed, and every codec, allow 8000..192000 Hz at most;
//   every format is mono or stereo. A field given as 0 is completed; a non-zero field that
//   disagrees with the format is refused (kFormatNotSupported).
//
// Conversions: PCM → PCM (rate and/or channel count), PCM → codec, codec → PCM. The rate
// change, if any, happens inside the converter (soxr) on the PCM side. Mono ← stereo takes
// (L + R) / 2; stereo ← mono copies the channel to both. Encoders take non-finite input
// samples as silence (one NaN would otherwise spoil the codec's state for good).
//
// Format queries (getFormatProperty):
//   kFormatPropertyEncoders / kFormatPropertyDecoders: specifier = 4-byte format ID; data =
//     ClassDescription entries, one per codec this machine really has; status 0 with size 0
//     when there is none (also for formats this layer does not know, and for "lpcm", which
//     needs no codec). Errors only for bad arguments.
//   kFormatPropertyFormatInfo: no specifier; data = a partly filled 40-byte description,
//     completed in place (packet and frame sizes, bits, flags).
//
// Converter properties:
//   kConverterEncodeBitRate (u32 bit/s)  set: encoders with a bit-rate setting (AAC, Opus),
//       else kPropertyNotSupported; 0, above 2^31 - 1, or a rate the encoder refuses outright
//       is kParamError (the old rate stays); for AAC a new rate restarts the codec. get: the rate
//       the encoder actually uses, which may differ from the one set (the encoder clamps), so
//       callers that need an exact rate read it back. Fixed-rate encoders report their rate.
//   kConverterCurrentOutputStreamDescription / kConverterCurrentInputStreamDescription (40 bytes)
//       get: the completed destination / source description.
//   kConverterCompressionMagicCookie  get (size via getPropertyInfo, 0 when none): the encoder's
//       codec configuration (AAC AudioSpecificConfig, Opus "OpusHead").
//   kConverterDecompressionMagicCookie  set on a decoder (AAC, Opus): the bytes from the encoder;
//       a configuration the decoder cannot use is refused and the previous one kept.
//   kConverterSampleRateConverterComplexity (u32: kSRCComplexityLinear, Normal, Mastering,
//       MinimumPhase) and kConverterSampleRateConverterQuality (u32 0..127; kConverterQuality*):
//       get/set on any converter; mapped to soxr's phase response and quality recipe. Default
//       Normal (linear phase) and High. Setting either restarts the rate converter.
//   A property size that is not exactly the property's size is kBadPropertySize (cookies: a
//   get buffer smaller than the cookie).
//
// Fill (pull model):  fill(input, context, &packets, &output, descriptions)
//   * `packets` in: output packets wanted (> 0, else kParamError); out: packets produced.
//     Output is one interleaved buffer (numberBuffers 1); its dataByteSize is the room on entry
//     and the bytes written on return, numberChannels is set. For codecs without a fixed packet
//     size `descriptions` must have room for `packets` entries (else kRequiresPacketDescriptions);
//     otherwise it is ignored. Room for not even one packet is kInvalidOutputSize.
//   * The input callback is called as often as input is needed. On entry *packets is the
//     number wanted (≥ 1) and data has one buffer with numberChannels = the source channels;
//     the callback sets *packets to the number given (≤ wanted), points buffers[0] at them
//     (dataByteSize = their bytes) and, for sources without a fixed packet size, sets
//     *descriptions to *packets descriptions with offsets into that buffer.
//     The data it points to is consumed before the callback is called again, so the callback
//     may reuse its buffer on the next call.
//   * Callback status ≠ 0 (e.g. the loop's "wpcm"): fill returns that status at once, with the
//     packets produced so far counted and set in the output list; whatever the callback handed
//     over in that call is ignored; input taken by earlier calls stays inside for the next fill.
//   * Callback status 0 with 0 packets: end of input. The converter flushes (pads the last codec
//     frame with silence, drains encoder, decoder and rate converter); later fills produce 0
//     packets with status 0 until reset().
//   * Inconsistent callback data (more packets than wanted, byte size not matching the packets,
//     no data pointer, wrong buffer or channel count, missing or out-of-range descriptions,
//     empty packets) ends the fill with kInvalidInputSize; undecodable packets with kBadData.
//     On every error the packets produced so far are counted, as above.
//
// reset(): drops all buffered input and output, codec and filter state (the next output owes
// nothing to earlier input); properties and cookies are kept.
// Destroying the converter disposes it.
//
// Threads: a converter is used by one thread at a time; separate converters are independent and
// may run on separate threads at once. getFormatProperty may be called from any thread.
// Nothing here throws; failures are OSStatus results.

#include "audition/Catalogue.h"

#include <cstdint>
#include <memory>

namespace audition {

using OSStatus = int32_t;

struct AudioStreamBasicDescription {
    double sampleRate;
    uint32_t formatID;
    uint32_t formatFlags;
    uint32_t bytesPerPacket;
    uint32_t framesPerPacket;
    uint32_t bytesPerFrame;
    uint32_t channelsPerFrame;
    uint32_t bitsPerChannel;
    uint32_t reserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioStreamPacketDescription {
    int64_t startOffset;             // bytes from the start of the buffer
    uint32_t variableFramesInPacket; // 0: the format's frames per packet
    uint32_t dataByteSize;
};

struct AudioBuffer {
    uint32_t numberChannels;
    uint32_t dataByteSize;
    void* data;
};

struct AudioBufferList {
    uint32_t numberBuffers;
    AudioBuffer buffers[1];
};

// One entry of the encoder and decoder lists.
struct ClassDescription {
    uint32_t type;         // kEncoderComponent or kDecoderComponent
    uint32_t subType;      // format ID
    uint32_t manufacturer; // kManufacturerLibavcodec or kManufacturerLibopus
};
static_assert(sizeof(ClassDescription) == 12);

// Format IDs and flags.
inline constexpr uint32_t kFormatAAC = fourCC("aac ");
inline constexpr uint32_t kFormatOpus = fourCC("opus");
inline constexpr uint32_t kFormatIMA4 = fourCC("ima4");
inline constexpr uint32_t kFormatULaw = fourCC("ulaw");
inline constexpr uint32_t kFormatALaw = fourCC("alaw");
inline constexpr uint32_t kFormatFlagIsFloat = 1;
inline constexpr uint32_t kFormatFlagIsBigEndian = 2;
inline constexpr uint32_t kFormatFlagIsSignedInteger = 4;
inline constexpr uint32_t kFormatFlagIsPacked = 8;
inline constexpr uint32_t kFormatFlagIsNonInterleaved = 0x20;

// Format properties.
inline constexpr uint32_t kFormatPropertyEncoders = fourCC("aven");
inline constexpr uint32_t kFormatPropertyDecoders = fourCC("avde");
inline constexpr uint32_t kFormatPropertyFormatInfo = fourCC("fmti");
inline constexpr uint32_t kEncoderComponent = fourCC("aenc");
inline constexpr uint32_t kDecoderComponent = fourCC("adec");
inline constexpr uint32_t kManufacturerLibavcodec = fourCC("lavc");
inline constexpr uint32_t kManufacturerLibopus = fourCC("opus");

// Converter properties.
inline constexpr uint32_t kConverterEncodeBitRate = fourCC("brat");
inline constexpr uint32_t kConverterCurrentOutputStreamDescription = fourCC("acod");
inline constexpr uint32_t kConverterCurrentInputStreamDescription = fourCC("acid");
inline constexpr uint32_t kConverterCompressionMagicCookie = fourCC("kuki");
inline constexpr uint32_t kConverterDecompressionMagicCookie = fourCC("dmgc");
inline constexpr uint32_t kConverterSampleRateConverterComplexity = fourCC("srca");
inline constexpr uint32_t kConverterSampleRateConverterQuality = fourCC("srcq");
inline constexpr uint32_t kSRCComplexityLinear = fourCC("line");
inline constexpr uint32_t kSRCComplexityNormal = fourCC("norm");
inline constexpr uint32_t kSRCComplexityMastering = fourCC("bats");
inline constexpr uint32_t kSRCComplexityMinimumPhase = fourCC("minp");
inline constexpr uint32_t kConverterQualityMax = 0x7F;
inline constexpr uint32_t kConverterQualityHigh = 0x60;
inline constexpr uint32_t kConverterQualityMedium = 0x40;
inline constexpr uint32_t kConverterQualityLow = 0x20;
inline constexpr uint32_t kConverterQualityMin = 0;

// Status codes (0 = success).
inline constexpr OSStatus kParamError = -50;
inline constexpr OSStatus kMemFullError = -108;
inline constexpr OSStatus kFormatNotSupported = OSStatus(fourCC("fmt?"));
inline constexpr OSStatus kPropertyNotSupported = OSStatus(fourCC("prop"));
inline constexpr OSStatus kBadPropertySize = OSStatus(fourCC("!siz"));
inline constexpr OSStatus kInvalidInputSize = OSStatus(fourCC("insz"));
inline constexpr OSStatus kInvalidOutputSize = OSStatus(fourCC("otsz"));
inline constexpr OSStatus kRequiresPacketDescriptions = OSStatus(fourCC("!pkd"));
inline constexpr OSStatus kBadData = OSStatus(fourCC("bada"));
inline constexpr OSStatus kUnspecifiedError = OSStatus(fourCC("what"));

// Format queries; see the contract above.
OSStatus getFormatProperty(uint32_t property, uint32_t specifierSize, const void* specifier, uint32_t* size,
                           void* data) noexcept;

class AudioConverter;

// The input callback of fill(); see the contract above.
using AudioConverterInputProc = OSStatus (*)(AudioConverter* converter, uint32_t* packets, AudioBufferList* data,
                                             AudioStreamPacketDescription** descriptions, void* context);

class AudioConverter {
public:
    // A converter from `source` to `destination` (both are completed as by FormatInfo first).
    // On success `converter` holds it and the result is 0; otherwise `converter` is empty.
    static OSStatus create(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination,
                           std::unique_ptr<AudioConverter>& converter) noexcept;

    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    OSStatus fill(AudioConverterInputProc input, void* context, uint32_t* packets, AudioBufferList* output,
                  AudioStreamPacketDescription* descriptions) noexcept;
    OSStatus reset() noexcept;

    OSStatus getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) const noexcept;
    // `size` in: room at `data`; out: bytes written.
    OSStatus getProperty(uint32_t property, uint32_t* size, void* data) const noexcept;
    OSStatus setProperty(uint32_t property, uint32_t size, const void* data) noexcept;

    struct Impl;

private:
    explicit AudioConverter(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl;
};

} // namespace audition
