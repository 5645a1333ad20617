// The converter: one PCM stage and at most one codec backend, driven by fill() (contract in
// AudioConverter.h).
//
//   encoder:  input → [channels] → raw FIFO → [soxr] → frame FIFO → codec → packet queue → output
//   decoder:  input → codec → [channels] → raw FIFO → [soxr] → frame FIFO → output
//   PCM:      input → [channels] → raw FIFO → [soxr] → frame FIFO → output
// (without a rate change the raw and frame FIFOs are one). Input is copied into the raw FIFO,
// or decoded into it, as soon as the callback returns, which is what lets the callback reuse
// its buffer and what keeps taken input inside across fills.
#include "audition/AudioConverter.h"

#include "audition/converter/Backend.h"
#include "audition/converter/Formats.h"
#include "audition/converter/Limits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace audition {

using converter::Backend;
using converter::backendFor;
using converter::Codec;
using converter::codecOf;
using converter::completeDescription;
using converter::Decoder;
using converter::Encoder;
using converter::Fifo;
using converter::kMaxChunk;
using converter::kMaxDecodedFrames;
using converter::kMaxInputPacket;
using converter::PacketQueue;
using converter::PcmStage;


namespace {

// Chosen once in create() by which side is PCM. Two compressed sides have no kind, since a
// converter holds at most one codec.
enum class Kind { pcm, encode, decode };

} // namespace

// State behind one converter. encoder is set only for Kind::encode and decoder only for
// Kind::decode, so code tests the kind or the pointer before using either. The four end-of-input
// flags only go from false to true while a stream runs out, and reset() puts them back.
struct AudioConverter::Impl {
    Kind kind = Kind::pcm;
    // Completed copies of the caller's descriptions. A bytesPerPacket still zero after completion
    // means that packets vary in size.
    AudioStreamBasicDescription source{}, destination{};
    PcmStage stage;
    PacketQueue queue;
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<Decoder> decoder;
    // Allocated when the input is PCM, for kMaxChunk source frames. That is enough because pull()
    // does not ask for more frames than that and refuses a callback that gives more.
    std::unique_ptr<float[]> aligned; // callback PCM that is not float-aligned is copied here first
    uint32_t complexity = kSRCComplexityNormal;
    uint32_t quality = kConverterQualityHigh;
    bool ended = false;     // the callback reported the end of input
    bool stageDone = false; // end of input: rate converter drained
    bool drained = false;   // end of input: codec drained
    bool finished = false;  // end of input: nothing more will come until reset
    // While this is set, fill(), reset() and setProperty() refuse to run, so the callback cannot
    // change state that the outer fill() is still using.
    bool busy = false;      // inside fill

    const AudioStreamBasicDescription& pcmSide() const noexcept { return kind == Kind::decode ? destination : source; }

    // Progress without new input; whether anything moved.
    bool step(OSStatus& status, uint32_t need) noexcept {
        // The encoder gets its turn before the rate converter, so frames leave the frame FIFO
        // before the stage tries to add more. Too few frames or too little queue room falls
        // through to the stage.
        if (kind == Kind::encode) {
            Fifo& f = stage.frames();
            const uint32_t size = encoder->frameSize();
            const uint32_t ch = destination.channelsPerFrame;
            if (size) {
                // A codec with a fixed frame size is fed whole frames only. Queue room is demanded
                // before encoding, because the frames are consumed by the call and a packet
                // without a place could not be made again.
                if (f.available() >= size && queue.hasRoom(8192, 64)) {
                    status = encoder->encode(f.head(), size, queue);
                    // Consumed even when encoding failed, so that a later fill() goes on behind
                    // the bad frame instead of meeting it again.
                    f.consumed(size);
                    return status == 0;
                }
            } else if (f.available() > 0) {
                // Without a frame size, only as much is encoded as this fill() still wants, one
                // packet to a frame: with 100 packets wanted and 4000 frames buffered, n is 100,
                // if kMaxChunk allows it. The rest stays as PCM.
                const uint32_t n = std::min({f.available(), kMaxChunk, std::max(need, 1u)});
                // Counts one byte per channel and one packet per frame, so 100 stereo frames need
                // 200 bytes and 100 packets.
                if (queue.hasRoom(n * ch, n)) {
                    status = encoder->encode(f.head(), n, queue);
                    f.consumed(n);
                    return status == 0;
                }
            }
        }
        return stage.advance(status);
    }

    // After the end of input: one more piece of the drain; false when all is out.
    bool finish(OSStatus& status) noexcept {
        if (kind == Kind::decode && !drained) {
            // The flag is set first, so the codec is drained once even if that fails. A decoder is
            // drained before the stage is flushed, because its last frames still have to pass
            // through the rate converter.
            drained = true;
            status = decoder->drain(stage);
            return status == 0;
        }
        if (!stageDone) {
            // A true result goes back to fill() as progress, and flush() is called again on a
            // later turn. Only false without an error marks the stage as done.
            if (stage.flush(status)) return true;
            if (status) return false;
            stageDone = true;
        }
        if (kind == Kind::encode) {
            Fifo& f = stage.frames();
            const uint32_t size = encoder->frameSize();
            if (size && f.available() > 0 && f.available() < size) { // pad the last frame with silence
                // With a frame size of 1024 and 300 frames left, 724 silent frames complete the
                // frame, and step() encodes it on the next turn. If nothing is left over, nothing
                // is padded.
                const uint32_t pad = size - f.available();
                // room() may move the contents to the front of the FIFO, so tail() is valid only
                // when taken after it.
                if (f.room() < pad) {
                    status = kUnspecifiedError;
                    return false;
                }
                std::memset(f.tail(), 0, size_t(pad) * f.channels * sizeof(float));
                f.produced(pad);
                return true;
            }
            if (!drained) {
                // The encoder comes last, after the padded frame has gone in. Returning true sends
                // fill() back to copy out the packets this released before it declares the end.
                drained = true;
                status = encoder->drain(queue);
                return status == 0;
            }
        }
        return false;
    }

    // One call of the input callback, its data taken in whole or refused.
    OSStatus pull(AudioConverter* owner, AudioConverterInputProc input, void* context, uint32_t need) noexcept {
        const AudioStreamBasicDescription& src = source;
        const uint32_t room = stage.room();
        uint32_t ask = 1;
        if (kind != Kind::decode) {
            uint32_t want = need;
            if (kind == Kind::encode) {
                const uint32_t size = encoder->frameSize();
                const uint32_t have = stage.frames().available();
                // A framed codec needs just the rest of its current frame: size 1024 with 300
                // buffered wants 724. The subtraction cannot wrap, and a want of 0 is raised to 1
                // below.
                want = size ? size - std::min(have, size) : need;
            }
            // Dividing by ratio() turns output frames into input frames, rounded up so that the
            // request is not short: from 44100 to 48000, 100 output frames ask for 92 (91.875).
            const double frames = std::ceil(double(std::max(want, 1u)) / stage.ratio());
            // The minimum is taken in double because a large need at a low ratio can exceed
            // uint32_t, and converting such a value would be undefined.
            ask = uint32_t(std::min(frames, double(std::min(room, kMaxChunk))));
        } else if (src.bytesPerPacket) {
            const double frames = std::ceil(double(std::max(need, 1u)) / stage.ratio());
            // Only whole packets that fit are asked for. At equal rates, 100 wanted frames of IMA4
            // are two packets of 64 frames, provided fit is at least 2.
            const uint32_t fit = std::min(room, kMaxChunk) / src.framesPerPacket;
            ask = uint32_t(std::min(std::ceil(frames / src.framesPerPacket), double(fit)));
        } else if (room < kMaxDecodedFrames) {
            // Variable packets are asked for one at a time, and only with room for
            // kMaxDecodedFrames, since the number of frames in a packet is unknown until it is
            // decoded.
            ask = 0;
        }
        if (ask == 0) return kUnspecifiedError; // cannot happen while output drains the FIFOs

        AudioBufferList list{};
        list.numberBuffers = 1;
        list.buffers[0].numberChannels = src.channelsPerFrame;
        AudioStreamPacketDescription* descriptions = nullptr;
        // Formats with varying packet sizes need descriptions from the callback. For the others it
        // is handed a null pointer in their place.
        const bool variable = src.bytesPerPacket == 0;
        uint32_t given = ask;
        const OSStatus st = input(owner, &given, &list, variable ? &descriptions : nullptr, context);
        if (st) return st;
        // No packets and no error is the callback's way to report the end. It is not called again
        // until reset() clears the flag.
        if (given == 0) {
            ended = true;
            return 0;
        }
        const AudioBuffer& b = list.buffers[0];
        // The room was measured for ask packets, so more than that is refused rather than cut
        // short, as are an extra buffer and a different channel count.
        if (given > ask || list.numberBuffers != 1 || !b.data || b.numberChannels != src.channelsPerFrame)
            return kInvalidInputSize;
        const uint8_t* data = static_cast<const uint8_t*>(b.data);

        if (kind != Kind::decode) {
            if (uint64_t(b.dataByteSize) != uint64_t(given) * src.bytesPerFrame) return kInvalidInputSize;
            const float* frames = reinterpret_cast<const float*>(data);
            // Reading floats through a misaligned pointer is undefined behaviour, so such input
            // takes one extra copy. The size check above keeps the copy within the buffer.
            if (reinterpret_cast<uintptr_t>(data) % alignof(float)) {
                std::memcpy(aligned.get(), data, b.dataByteSize);
                frames = aligned.get();
            }
            stage.push(frames, src.channelsPerFrame, given);
            return 0;
        }
        if (!variable) {
            if (uint64_t(b.dataByteSize) != uint64_t(given) * src.bytesPerPacket) return kInvalidInputSize;
            // The whole run goes over in one call; the libav decoder splits IMA4 into blocks
            // itself.
            return decoder->decode(data, b.dataByteSize, stage);
        }
        if (!descriptions) return kInvalidInputSize;
        // Checked before the decoder sees anything. The sum is formed in 64 bits, where it cannot
        // wrap: offset 90 with size 20 is refused in a buffer of 100 bytes.
        for (uint32_t i = 0; i < given; ++i) {
            const AudioStreamPacketDescription& d = descriptions[i];
            if (d.startOffset < 0 || d.dataByteSize == 0 || d.dataByteSize > kMaxInputPacket ||
                uint64_t(d.startOffset) + d.dataByteSize > b.dataByteSize)
                return kInvalidInputSize;
        }
        for (uint32_t i = 0; i < given; ++i)
            if (const OSStatus ds = decoder->decode(data + descriptions[i].startOffset, descriptions[i].dataByteSize, stage))
                return ds;
        return 0;
    }
};

// Works without a converter. When asked for encoders or decoders of a format, success with a size
// of 0 means there is none, and an unknown format ID gets that same answer instead of an error.
OSStatus getFormatProperty(uint32_t property, uint32_t specifierSize, const void* specifier, uint32_t* size,
                           void* data) noexcept {
    if (!size) return kParamError;
    switch (property) {
    case kFormatPropertyEncoders:
    case kFormatPropertyDecoders: {
        if (!specifier) return kParamError;
        if (specifierSize != sizeof(uint32_t)) return kBadPropertySize;
        uint32_t format = 0;
        std::memcpy(&format, specifier, sizeof format);
        Codec codec;
        const bool encoders = property == kFormatPropertyEncoders;
        // codec has a value only if codecOf() succeeded, and a non-null backend implies that, so
        // the next line may read it. Linear PCM is a known format without a backend and so reports
        // no component.
        const Backend* backend = codecOf(format, codec) ? backendFor(codec) : nullptr;
        const bool present = backend && (encoders ? backend->hasEncoder(codec) : backend->hasDecoder(codec));
        if (!present) {
            *size = 0;
            return 0;
        }
        if (!data) return kParamError;
        // A larger buffer is accepted here, and the size returned tells how much of it was
        // written. The format info below demands an exact match.
        if (*size < sizeof(ClassDescription)) return kBadPropertySize;
        const ClassDescription entry{encoders ? kEncoderComponent : kDecoderComponent, format, backend->manufacturer};
        std::memcpy(data, &entry, sizeof entry);
        *size = sizeof entry;
        return 0;
    }
    case kFormatPropertyFormatInfo: {
        if (!data) return kParamError;
        if (*size != sizeof(AudioStreamBasicDescription)) return kBadPropertySize;
        AudioStreamBasicDescription d;
        // Completion runs on a copy, so a refused description leaves the caller's bytes as they
        // were.
        std::memcpy(&d, data, sizeof d);
        if (const OSStatus st = completeDescription(d)) return st;
        std::memcpy(data, &d, sizeof d);
        return 0;
    }
    default: return kPropertyNotSupported;
    }
}

AudioConverter::AudioConverter(std::unique_ptr<Impl> state) noexcept : impl(std::move(state)) {}
// Defined after Impl, because deleting it through unique_ptr needs the complete type.
AudioConverter::~AudioConverter() = default;

// Completes both descriptions, picks the kind and the backend, then opens the stage before the
// codec. An object already held by converter is destroyed first, and the new one is stored only at
// the very end, so converter is null after a failure.
OSStatus AudioConverter::create(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination,
                                std::unique_ptr<AudioConverter>& converter) noexcept {
    converter.reset();
    AudioStreamBasicDescription src = source, dst = destination;
    if (const OSStatus st = completeDescription(src)) return st;
    if (const OSStatus st = completeDescription(dst)) return st;
    Codec from = Codec::pcm, to = Codec::pcm;
    // The results can be ignored, because completeDescription() has already refused unknown format
    // IDs.
    codecOf(src.formatID, from);
    codecOf(dst.formatID, to);
    Kind kind;
    if (from == Codec::pcm && to == Codec::pcm) kind = Kind::pcm;
    else if (from == Codec::pcm) kind = Kind::encode;
    else if (to == Codec::pcm) kind = Kind::decode;
    else return kFormatNotSupported;
    const Backend* backend = kind == Kind::encode ? backendFor(to) : kind == Kind::decode ? backendFor(from) : nullptr;
    // A row in the table says who would do the work; hasEncoder() and hasDecoder() say whether
    // that library can.
    if ((kind == Kind::encode && !(backend && backend->hasEncoder(to))) ||
        (kind == Kind::decode && !(backend && backend->hasDecoder(from))))
        return kFormatNotSupported;

    std::unique_ptr<Impl> s(new (std::nothrow) Impl);
    if (!s) return kMemFullError;
    s->kind = kind;
    s->source = src;
    s->destination = dst;
    const AudioStreamBasicDescription& codecSide = kind == Kind::encode ? dst : src;
    OSStatus st = 0;
    // The buffer below and the libav factories allocate with a throwing new. This function is
    // noexcept, so an escaping bad_alloc would end the process.
    try {
        switch (kind) {
        case Kind::pcm:
            st = s->stage.open(uint32_t(src.sampleRate), uint32_t(dst.sampleRate), dst.channelsPerFrame, false);
            break;
        case Kind::encode:
            st = s->stage.open(uint32_t(src.sampleRate), uint32_t(dst.sampleRate), dst.channelsPerFrame, true);
            if (!st && !s->queue.allocate()) st = kMemFullError;
            if (!st) {
                s->encoder = backend->makeEncoder(to, codecSide);
                st = s->encoder->open();
            }
            break;
        case Kind::decode:
            st = s->stage.open(uint32_t(src.sampleRate), uint32_t(dst.sampleRate), dst.channelsPerFrame, false);
            if (!st) {
                s->decoder = backend->makeDecoder(from, codecSide);
                st = s->decoder->open();
            }
            break;
        }
        if (!st && kind != Kind::decode) {
            s->aligned.reset(new float[size_t(kMaxChunk) * src.channelsPerFrame]);
        }
    } catch (const std::bad_alloc&) {
        st = kMemFullError;
    }
    if (st) return st;
    converter.reset(new (std::nothrow) AudioConverter(std::move(s)));
    return converter ? 0 : kMemFullError;
}

// Each turn first copies out what is ready, then tries step() on buffered data, finish() once
// input has ended, and the callback last. Packets delivered before an error are still reported
// with it. Success with 0 packets means the end of the stream.
OSStatus AudioConverter::fill(AudioConverterInputProc input, void* context, uint32_t* packets, AudioBufferList* output,
                              AudioStreamPacketDescription* descriptions) noexcept {
    if (!packets) return kParamError;
    // The packet count and the buffer size are both input and output, so the requests are saved
    // before being zeroed. The early returns thus report nothing delivered.
    const uint32_t wanted = *packets;
    *packets = 0;
    if (!output || output->numberBuffers != 1) return kParamError;
    AudioBuffer& buffer = output->buffers[0];
    const uint32_t room = buffer.dataByteSize;
    buffer.dataByteSize = 0;
    if (!input || wanted == 0 || !buffer.data) return kParamError;
    Impl& s = *impl;
    const AudioStreamBasicDescription& dst = s.destination;
    buffer.numberChannels = dst.channelsPerFrame;
    const bool variable = dst.bytesPerPacket == 0;
    if (variable && !descriptions) return kRequiresPacketDescriptions;
    if (!variable && room < dst.bytesPerPacket) return kInvalidOutputSize;
    if (s.busy) return kUnspecifiedError; // called again from inside its own callback
    s.busy = true;

    uint8_t* out = static_cast<uint8_t*>(buffer.data);
    uint32_t produced = 0, bytes = 0;
    bool full = false;
    OSStatus status = 0;
    for (;;) {
        if (s.kind == Kind::encode) {
            while (produced < wanted && s.queue.count()) {
                const uint32_t size = s.queue.frontSize();
                // bytes never exceeds room, so the subtraction cannot wrap. A packet that does not
                // fit stays at the front of the queue for the next call.
                if (size > room - bytes) {
                    full = true;
                    break;
                }
                std::memcpy(out + bytes, s.queue.front(), size);
                // Offsets count from the start of the output buffer, where packets lie back to
                // back: sizes 200 and 180 give offsets 0 and 200.
                if (variable) descriptions[produced] = AudioStreamPacketDescription{int64_t(bytes), 0, size};
                bytes += size;
                ++produced;
                s.queue.pop();
            }
        } else {
            Fifo& f = s.stage.frames();
            // A PCM packet is one frame. With 1000 stereo frames wanted and 4096 bytes of space at
            // 8 bytes a frame, capacity is 512 and the call succeeds with 512.
            const uint32_t capacity = std::min(wanted, room / dst.bytesPerFrame);
            const uint32_t n = std::min(f.available(), capacity - produced);
            std::memcpy(out + bytes, f.head(), size_t(n) * dst.bytesPerFrame);
            f.consumed(n);
            produced += n;
            bytes += n * dst.bytesPerFrame;
            full = produced == capacity;
        }
        if (produced == wanted || full) break;
        // Any progress returns to the top, so the output is emptied before more is made and the
        // callback is reached only when buffered data yields nothing.
        if (s.step(status, wanted - produced)) continue;
        if (status || s.finished) break;
        if (s.ended) {
            if (s.finish(status)) continue;
            if (status) break;
            s.finished = true;
            continue; // emit what the drain left, then stop
        }
        // An error from the callback is returned unchanged. It does not set ended and buffered
        // input stays, so a later fill() can call again and carry on.
        status = s.pull(this, input, context, wanted - produced);
        if (status) break;
    }
    // A full buffer with something in it is an ordinary short result. The error is for a first
    // packet larger than the whole buffer, and that packet is kept for a retry with more space.
    if (status == 0 && produced == 0 && full) status = kInvalidOutputSize; // the next packet does not fit
    buffer.dataByteSize = bytes;
    *packets = produced;
    // The loop is left by break only, so that this line is reached; a return in there would leave
    // the converter refusing further calls.
    s.busy = false;
    return status;
}

// Prepares for a new stream with the same descriptions. Both stage and codec are reset even if the
// first fails, and the stage's error takes precedence.
OSStatus AudioConverter::reset() noexcept {
    Impl& s = *impl;
    if (s.busy) return kUnspecifiedError;
    s.queue.clear();
    s.ended = s.stageDone = s.drained = s.finished = false;
    const OSStatus stage = s.stage.clear();
    const OSStatus codec = s.encoder ? s.encoder->reset() : s.decoder ? s.decoder->reset() : 0;
    return stage ? stage : codec;
}

OSStatus AudioConverter::getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) const noexcept {
    const Impl& s = *impl;
    uint32_t n = 0;
    bool w = false;
    switch (property) {
    case kConverterEncodeBitRate:
        if (!s.encoder) return kPropertyNotSupported;
        n = sizeof(uint32_t);
        w = s.encoder->hasBitRateSetting();
        break;
    case kConverterCurrentOutputStreamDescription:
    case kConverterCurrentInputStreamDescription: n = sizeof(AudioStreamBasicDescription); break;
    case kConverterCompressionMagicCookie:
        if (!s.encoder) return kPropertyNotSupported;
        // Called for the length alone, which it writes to n.
        s.encoder->cookie(n);
        break;
    case kConverterDecompressionMagicCookie:
        if (!s.decoder || !s.decoder->takesCookie()) return kPropertyNotSupported;
        // The cookie can be set but not read back, hence size 0 and writable; getProperty() has no
        // case for it.
        n = 0;
        w = true;
        break;
    case kConverterSampleRateConverterComplexity:
    case kConverterSampleRateConverterQuality:
        n = sizeof(uint32_t);
        w = true;
        break;
    default: return kPropertyNotSupported;
    }
    if (size) *size = n;
    if (writable) *writable = w;
    return 0;
}

OSStatus AudioConverter::getProperty(uint32_t property, uint32_t* size, void* data) const noexcept {
    if (!size || !data) return kParamError;
    const Impl& s = *impl;
    auto give = [&](const void* value, uint32_t n) -> OSStatus {
        // Fixed-size values require the exact size, so a caller never receives part of a
        // structure.
        if (*size != n) return kBadPropertySize;
        std::memcpy(data, value, n);
        return 0;
    };
    switch (property) {
    case kConverterEncodeBitRate: {
        if (!s.encoder) return kPropertyNotSupported;
        const uint32_t v = s.encoder->bitRate();
        return give(&v, sizeof v);
    }
    case kConverterCurrentOutputStreamDescription: return give(&s.destination, sizeof s.destination);
    case kConverterCurrentInputStreamDescription: return give(&s.source, sizeof s.source);
    case kConverterCompressionMagicCookie: {
        if (!s.encoder) return kPropertyNotSupported;
        uint32_t n = 0;
        const uint8_t* cookie = s.encoder->cookie(n);
        // Cookies differ in length, so a larger buffer will do and the true length is returned.
        // Without a cookie the call succeeds with 0.
        if (*size < n) return kBadPropertySize;
        if (n) std::memcpy(data, cookie, n);
        *size = n;
        return 0;
    }
    case kConverterSampleRateConverterComplexity: return give(&s.complexity, sizeof s.complexity);
    case kConverterSampleRateConverterQuality: return give(&s.quality, sizeof s.quality);
    default: return kPropertyNotSupported;
    }
}

OSStatus AudioConverter::setProperty(uint32_t property, uint32_t size, const void* data) noexcept {
    Impl& s = *impl;
    // A new bit rate or cookie makes the libav codecs replace their context, which must not happen
    // during a fill().
    if (s.busy) return kUnspecifiedError;
    if (!data) return kParamError;
    uint32_t value = 0;
    const bool word = property == kConverterEncodeBitRate || property == kConverterSampleRateConverterComplexity ||
                      property == kConverterSampleRateConverterQuality;
    // The 32-bit properties are checked and copied here, so their cases can use value directly.
    // The cookie case reads data itself.
    if (word) {
        if (size != sizeof value) return kBadPropertySize;
        std::memcpy(&value, data, sizeof value);
    }
    switch (property) {
    case kConverterEncodeBitRate:
        if (!s.encoder || !s.encoder->hasBitRateSetting()) return kPropertyNotSupported;
        if (value == 0 || value > 0x7FFFFFFFu) return kParamError;
        return s.encoder->setBitRate(value);
    case kConverterDecompressionMagicCookie:
        if (!s.decoder || !s.decoder->takesCookie()) return kPropertyNotSupported;
        if (size == 0 || size > 65536) return kBadPropertySize;
        return s.decoder->setCookie(static_cast<const uint8_t*>(data), size);
    case kConverterSampleRateConverterComplexity:
        // Complexity is one of a few separate constants and is compared with each, whereas quality
        // is a range from 0 to kConverterQualityMax.
        if (value != kSRCComplexityLinear && value != kSRCComplexityNormal && value != kSRCComplexityMastering &&
            value != kSRCComplexityMinimumPhase)
            return kParamError;
        s.complexity = value;
        // The stage takes both settings together, so the stored quality is passed along unchanged.
        s.stage.configure(s.complexity, s.quality);
        return 0;
    case kConverterSampleRateConverterQuality:
        if (value > kConverterQualityMax) return kParamError;
        s.quality = value;
        s.stage.configure(s.complexity, s.quality);
        return 0;
    default: return kPropertyNotSupported;
    }
}

} // namespace audition
