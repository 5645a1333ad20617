// AAC-LC, IMA4 and G.711 through libavcodec.
#include "audition/converter/Backend.h"
#include "audition/converter/Limits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace audition::converter {
namespace {

// PCM and Opus reach the default, which hasEncoder() and hasDecoder() turn into false.
AVCodecID avcodecID(Codec c) noexcept {
    switch (c) {
    case Codec::aac: return AV_CODEC_ID_AAC;
    case Codec::ima4: return AV_CODEC_ID_ADPCM_IMA_QT;
    case Codec::ulaw: return AV_CODEC_ID_PCM_MULAW;
    case Codec::alaw: return AV_CODEC_ID_PCM_ALAW;
    default: return AV_CODEC_ID_NONE;
    }
}

// libavcodec prints to stderr by default; a plug-in in a host's process has no business there.
// A level somebody else chose on purpose is left alone.
void quietLibav() noexcept {
    // The log level belongs to the whole process. AV_LOG_INFO is libavutil's default, so finding
    // it means nobody has changed the level. The static initialiser runs once, even with several
    // threads arriving together.
    static const bool once = [] {
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)once;
}

OSStatus fromAVError(int err) noexcept {
    if (err == AVERROR(ENOMEM)) return kMemFullError;
    if (err == AVERROR_INVALIDDATA) return kBadData;
    return kUnspecifiedError;
}

// Float → 16-bit for the ADPCM and G.711 encoders.
inline int16_t toS16(float x) noexcept {
    // 0.5 becomes 16384, while 1.0 gives 32768, one above the largest int16_t, and is held at
    // 32767. The first test is negated so that NaN lands in it and becomes silence. Clamping comes
    // before lrint(), whose result would otherwise not fit.
    const float y = x * 32768.0f;
    if (!(y > -32768.0f)) return y != y ? 0 : -32768;
    if (y >= 32767.0f) return 32767;
    return int16_t(std::lrint(y));
}

// AAC-LC, IMA4 and G.711 encoding through libavcodec.
class LibavEncoder final : public Encoder {
public:
    // AAC starts at 64000 bits per second per channel, so 128000 for stereo. packetBytes is 0 for
    // AAC, whose packets vary, and collect() tells the two cases apart by it.
    LibavEncoder(Codec c, const AudioStreamBasicDescription& d) noexcept
        : codec(c), rate(uint32_t(d.sampleRate)), channels(d.channelsPerFrame), packetBytes(d.bytesPerPacket),
          wantedBitRate(c == Codec::aac ? 64000 * d.channelsPerFrame : 0) {}
    // These functions accept null pointers, so an encoder whose open() failed halfway can be
    // destroyed as well.
    ~LibavEncoder() override {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    OSStatus open() noexcept override { return replaceContext(wantedBitRate); }
    // 0 stands for a codec that takes any number of frames, such as G.711; the converter then
    // encodes by demand instead of by whole frames.
    uint32_t frameSize() const noexcept override { return ctx && ctx->frame_size > 0 ? uint32_t(ctx->frame_size) : 0; }

    OSStatus encode(const float* in, uint32_t n, PacketQueue& queue) noexcept override {
        // nb_samples is the number of frames the buffer was allocated for, so a larger n would
        // write past its end.
        if (!ctx || n == 0 || int(n) > frame->nb_samples) return kUnspecifiedError;
        // The encoder may still hold a reference to the buffer sent last time. Writing into it
        // directly would change audio it has yet to encode.
        if (av_frame_make_writable(frame) < 0) return kMemFullError;
        // nb_samples is lowered to n for the send and then put back, on the error path too,
        // because the check above and replaceContext() read it as the capacity.
        const int capacity = frame->nb_samples;
        frame->nb_samples = int(n);
        frame->pts = pts;
        // Timestamps count frames, which matches the time base of 1 / rate.
        pts += n;
        switch (ctx->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP:
            // Planar formats want one array per channel: stereo L0 R0 L1 R1 is split into L0 L1
            // and R0 R1.
            for (uint32_t c = 0; c < channels; ++c) {
                float* plane = reinterpret_cast<float*>(frame->extended_data[c]);
                for (uint32_t i = 0; i < n; ++i) plane[i] = in[i * channels + c];
            }
            break;
        case AV_SAMPLE_FMT_S16P:
            for (uint32_t c = 0; c < channels; ++c) {
                int16_t* plane = reinterpret_cast<int16_t*>(frame->extended_data[c]);
                for (uint32_t i = 0; i < n; ++i) plane[i] = toS16(in[i * channels + c]);
            }
            break;
        case AV_SAMPLE_FMT_S16: {
            int16_t* out = reinterpret_cast<int16_t*>(frame->data[0]);
            for (uint32_t i = 0; i < n * channels; ++i) out[i] = toS16(in[i]);
            break;
        }
        default: frame->nb_samples = capacity; return kUnspecifiedError;
        }
        const int err = avcodec_send_frame(ctx, frame);
        frame->nb_samples = capacity;
        if (err < 0) return fromAVError(err);
        // Packets are fetched after each send, so that the encoder has room for the next frame.
        return collect(queue);
    }

    OSStatus drain(PacketQueue& queue) noexcept override {
        if (!ctx) return kUnspecifiedError;
        // A null frame starts the flush, and AVERROR_EOF only says it was started before. A
        // flushed encoder accepts no more frames, which is why reset() opens a new context.
        const int err = avcodec_send_frame(ctx, nullptr);
        if (err < 0 && err != AVERROR_EOF) return fromAVError(err);
        return collect(queue);
    }

    OSStatus reset() noexcept override { return replaceContext(wantedBitRate); }
    bool hasBitRateSetting() const noexcept override { return codec == Codec::aac; }

    OSStatus setBitRate(uint32_t bitsPerSecond) noexcept override {
        if (!hasBitRateSetting()) return kPropertyNotSupported;
        if (replaceContext(bitsPerSecond)) return kParamError; // refused: the old setting stays
        // Stored after the new context has opened, so that reset() uses a rate known to work.
        wantedBitRate = bitsPerSecond;
        return 0;
    }

    // AAC: what the encoder settled on (it clamps to what a frame can carry).
    uint32_t bitRate() const noexcept override {
        if (codec == Codec::aac) return ctx ? uint32_t(ctx->bit_rate) : 0;
        // Fixed packets give an exact rate. Stereo IMA4 at 44100 is 68 * 8 * 44100 / 64 = 374850
        // bits per second, and mono G.711 at 8000 is 64000.
        return packetBytes * 8 * rate / (codec == Codec::ima4 ? 64 : 1);
    }

    const uint8_t* cookie(uint32_t& size) const noexcept override {
        // The bytes belong to the context and go away with it at the next reset() or setBitRate(),
        // so a caller has to copy them at once.
        size = ctx && ctx->extradata && ctx->extradata_size > 0 ? uint32_t(ctx->extradata_size) : 0;
        return size ? ctx->extradata : nullptr;
    }

private:
    // Opens a fresh context at this bit rate and, only if that works, replaces the current one.
    OSStatus replaceContext(uint32_t bitsPerSecond) noexcept {
        const AVCodec* impl = avcodec_find_encoder(avcodecID(codec));
        // The first sample format in the list is the one the encoder is opened with, so a codec
        // without a list cannot be used.
        if (!impl || !impl->sample_fmts) return kFormatNotSupported;
        if (!packet && !(packet = av_packet_alloc())) return kMemFullError;
        if (!frame && !(frame = av_frame_alloc())) return kMemFullError;
        AVCodecContext* c = avcodec_alloc_context3(impl);
        if (!c) return kMemFullError;
        c->sample_rate = int(rate);
        av_channel_layout_default(&c->ch_layout, int(channels));
        c->sample_fmt = impl->sample_fmts[0];
        c->time_base = AVRational{1, int(rate)};
        if (codec == Codec::aac) {
            c->bit_rate = bitsPerSecond;
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // its configuration becomes the cookie
        }
        int err = avcodec_open2(c, impl, nullptr);
        // Codecs without a frame size get a frame of kMaxChunk samples, the most that step() hands
        // over in one call.
        const int samples = c->frame_size > 0 ? c->frame_size : int(kMaxChunk);
        // The frame is kept across contexts and rebuilt only when its size or format changes. If
        // that fails, av_frame_unref() resets both fields, so the next attempt allocates again.
        if (err >= 0 && (frame->nb_samples != samples || frame->format != c->sample_fmt)) {
            av_frame_unref(frame);
            frame->format = c->sample_fmt;
            frame->nb_samples = samples;
            frame->sample_rate = c->sample_rate;
            err = av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
            if (err >= 0) err = av_frame_get_buffer(frame, 0);
            if (err < 0) av_frame_unref(frame);
        }
        if (err < 0) {
            avcodec_free_context(&c);
            return fromAVError(err);
        }
        avcodec_free_context(&ctx);
        ctx = c;
        pts = 0;
        return 0;
    }

    OSStatus collect(PacketQueue& queue) noexcept {
        for (;;) {
            const int err = avcodec_receive_packet(ctx, packet);
            // EAGAIN means that more input is needed and AVERROR_EOF that the flush is complete.
            // Both end the loop normally, as one send may yield no packet or several.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
            if (err < 0) return fromAVError(err);
            const uint32_t size = uint32_t(packet->size);
            OSStatus st = 0;
            if (packetBytes) { // fixed-size packets: the codec's output is a run of them
                // 100 stereo G.711 frames arrive as one run of 200 bytes and are queued as 100
                // packets of 2. A remainder would shift the later packet boundaries, so it is an
                // error.
                if (size == 0 || size % packetBytes || !queue.hasRoom(size, size / packetBytes)) st = kUnspecifiedError;
                else queue.append(packet->data, packetBytes, size / packetBytes);
            } else if (size == 0 || !queue.hasRoom(size, 1)) {
                st = kUnspecifiedError;
            } else {
                queue.append(packet->data, size, 1);
            }
            // Released before an error is returned too, so that no buffer stays held.
            av_packet_unref(packet);
            if (st) return st;
        }
    }

    Codec codec;
    uint32_t rate, channels, packetBytes;
    // The default or the last rate that was accepted, as requested; ctx->bit_rate may differ after
    // clamping. 0 for the codecs without a setting.
    uint32_t wantedBitRate;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t pts = 0;
};

// AAC-LC, IMA4 and G.711 decoding through libavcodec.
class LibavDecoder final : public Decoder {
public:
    LibavDecoder(Codec c, const AudioStreamBasicDescription& d) noexcept
        : codec(c), rate(uint32_t(d.sampleRate)), channels(d.channelsPerFrame), packetBytes(d.bytesPerPacket) {}
    ~LibavDecoder() override {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    OSStatus open() noexcept override {
        padded.reset(new (std::nothrow) uint8_t[kMaxInputPacket + AV_INPUT_BUFFER_PADDING_SIZE]());
        // Sized for the largest frame collect() lets through, so interleave() writes without a
        // check of its own.
        pcm.reset(new (std::nothrow) float[size_t(std::max(kMaxDecodedFrames, kMaxChunk)) * channels]);
        if (!padded || !pcm) return kMemFullError;
        return replaceContext(cookieBytes.data(), uint32_t(cookieBytes.size()));
    }

    OSStatus decode(const uint8_t* data, uint32_t size, PcmStage& out) noexcept override {
        if (!ctx) return kUnspecifiedError;
        // IMA4 blocks go one by one; G.711 bytes and AAC packets in one piece.
        const uint32_t unit = codec == Codec::ima4 ? packetBytes : size;
        // 136 bytes of stereo IMA4 are sent as two blocks of 68. With no input, unit can be 0, but
        // then the loop does not run.
        for (uint32_t at = 0; at < size; at += unit) {
            const uint32_t n = std::min(unit, size - at);
            if (n > kMaxInputPacket) return kInvalidInputSize;
            std::memcpy(padded.get(), data + at, n);
            // libavcodec may read beyond the end of a packet, so the padding has to exist and be
            // zero. It is cleared for each packet, because a longer one before may have left bytes
            // there.
            std::memset(padded.get() + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
            packet->data = padded.get();
            packet->size = int(n);
            const int err = avcodec_send_packet(ctx, packet);
            // The packet borrowed padded without owning it, so the pointer does not stay behind
            // after the send.
            packet->data = nullptr;
            packet->size = 0;
            // Whatever is not a lack of memory is reported as bad data, bypassing fromAVError(),
            // so a packet the decoder refuses reads as faulty input.
            if (err < 0) return err == AVERROR(ENOMEM) ? kMemFullError : kBadData;
            if (const OSStatus st = collect(out)) return st;
        }
        return 0;
    }

    OSStatus drain(PcmStage& out) noexcept override {
        if (!ctx) return kUnspecifiedError;
        // The null packet makes the decoder release the frames it holds back; after that it takes
        // no input until reset() opens a new context.
        const int err = avcodec_send_packet(ctx, nullptr);
        if (err < 0 && err != AVERROR_EOF) return fromAVError(err);
        return collect(out);
    }

    OSStatus reset() noexcept override { return replaceContext(cookieBytes.data(), uint32_t(cookieBytes.size())); }
    bool takesCookie() const noexcept override { return codec == Codec::aac; }

    OSStatus setCookie(const uint8_t* data, uint32_t size) noexcept override {
        if (!takesCookie()) return kPropertyNotSupported;
        if (!describesThisStream(data, size)) return kFormatNotSupported;
        if (const OSStatus st = replaceContext(data, size)) return st;
        try {
            // Saved only once a context has opened with it, so reset() does not replay a refused
            // cookie. The copy can throw, which a noexcept function has to catch.
            cookieBytes.assign(data, data + size);
        } catch (...) {
            return kMemFullError;
        }
        return 0;
    }

private:
    // The decoder would take an AudioSpecificConfig of another rate or layout and only trip over
    // it later; it must be AAC-LC at this description's rate and channel count.
    bool describesThisStream(const uint8_t* data, uint32_t size) const noexcept {
        // Bytes are shifted in with the most significant first, and have counts the bits not yet
        // read. Beyond the end zeros are supplied while at keeps counting, so the final test at <=
        // size catches a cookie that is cut short.
        uint64_t bits = 0;
        uint32_t have = 0, at = 0;
        auto read = [&](uint32_t n) -> uint32_t {
            while (have < n) {
                bits = bits << 8 | (at < size ? data[at] : 0);
                ++at;
                have += 8;
            }
            have -= n;
            return uint32_t(bits >> have) & ((1u << n) - 1);
        };
        static constexpr uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};
        if (size < 2) return false;
        // The bytes 0x12 0x10 read as object type 2, rate index 4 and layout 2, which is AAC-LC at
        // 44100 in stereo.
        uint32_t objectType = read(5);
        // 31 announces a longer type number, 32 plus six more bits. None of those equals 2, so
        // such a cookie is refused at the end.
        if (objectType == 31) objectType = 32 + read(6);
        const uint32_t index = read(4);
        // Index 15 is followed by the rate itself in 24 bits. With 5 + 4 + 24 + 4 = 37 bits to
        // read, fewer than 5 bytes cannot be enough.
        if (index == 15 && size < 5) return false;
        // Indexes 13 and 14 name no rate and give 0, which matches no accepted description.
        const uint32_t hz = index == 15 ? read(24) : index < 13 ? rates[index] : 0;
        const uint32_t layout = read(4);
        return at <= size && objectType == 2 && hz == rate && layout == channels;
    }

    OSStatus replaceContext(const uint8_t* extra, uint32_t extraSize) noexcept {
        const AVCodec* impl = avcodec_find_decoder(avcodecID(codec));
        if (!impl) return kFormatNotSupported;
        if (!packet && !(packet = av_packet_alloc())) return kMemFullError;
        if (!frame && !(frame = av_frame_alloc())) return kMemFullError;
        AVCodecContext* c = avcodec_alloc_context3(impl);
        if (!c) return kMemFullError;
        c->sample_rate = int(rate);
        av_channel_layout_default(&c->ch_layout, int(channels));
        if (packetBytes) c->block_align = int(packetBytes);
        if (extraSize) {
            // Taken from libav's allocator because avcodec_free_context() frees it with the
            // matching function. The zeroed tail is the padding that libavcodec requires.
            c->extradata = static_cast<uint8_t*>(av_mallocz(size_t(extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!c->extradata) {
                avcodec_free_context(&c);
                return kMemFullError;
            }
            std::memcpy(c->extradata, extra, extraSize);
            c->extradata_size = int(extraSize);
        }
        const int err = avcodec_open2(c, impl, nullptr);
        // A configuration for another rate or channel count is not this stream's.
        if (err < 0 || c->sample_rate != int(rate) || c->ch_layout.nb_channels != int(channels)) {
            avcodec_free_context(&c);
            return err == AVERROR(ENOMEM) ? kMemFullError : kFormatNotSupported;
        }
        avcodec_free_context(&ctx);
        ctx = c;
        return 0;
    }

    OSStatus collect(PcmStage& out) noexcept {
        for (;;) {
            const int err = avcodec_receive_frame(ctx, frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
            if (err < 0) return fromAVError(err);
            const uint32_t n = uint32_t(std::max(frame->nb_samples, 0));
            OSStatus st = 0;
            // Rate and channel count can change inside a stream, but the stage was opened for
            // those of the description, so a differing frame is refused. The length is checked
            // against pcm and the stage before anything is written.
            if (frame->ch_layout.nb_channels != int(channels) || frame->sample_rate != int(rate))
                st = kBadData;
            else if (n > std::max(kMaxDecodedFrames, kMaxChunk) || n > out.room())
                st = kUnspecifiedError;
            else
                st = interleave(n);
            if (!st) out.push(pcm.get(), channels, n);
            av_frame_unref(frame);
            if (st) return st;
        }
    }

    OSStatus interleave(uint32_t n) noexcept {
        float* o = pcm.get();
        switch (frame->format) {
        case AV_SAMPLE_FMT_FLTP:
            for (uint32_t c = 0; c < channels; ++c) {
                const float* p = reinterpret_cast<const float*>(frame->extended_data[c]);
                for (uint32_t i = 0; i < n; ++i) o[i * channels + c] = p[i];
            }
            return 0;
        case AV_SAMPLE_FMT_FLT: std::memcpy(o, frame->data[0], size_t(n) * channels * sizeof(float)); return 0;
        case AV_SAMPLE_FMT_S16P:
            for (uint32_t c = 0; c < channels; ++c) {
                const int16_t* p = reinterpret_cast<const int16_t*>(frame->extended_data[c]);
                // Maps -32768 to -1.0 and 32767 to just below 1.0, with the same scale as toS16().
                for (uint32_t i = 0; i < n; ++i) o[i * channels + c] = float(p[i]) * (1.0f / 32768.0f);
            }
            return 0;
        case AV_SAMPLE_FMT_S16: {
            const int16_t* p = reinterpret_cast<const int16_t*>(frame->data[0]);
            for (uint32_t i = 0; i < n * channels; ++i) o[i] = float(p[i]) * (1.0f / 32768.0f);
            return 0;
        }
        default: return kUnspecifiedError;
        }
    }

    Codec codec;
    uint32_t rate, channels, packetBytes;
    // The last accepted cookie, kept because every new context has to be configured again. While
    // it is empty, contexts open without extradata.
    std::vector<uint8_t> cookieBytes;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::unique_ptr<uint8_t[]> padded;
    std::unique_ptr<float[]> pcm;
};

} // namespace

namespace libav {

bool hasEncoder(Codec c) noexcept {
    // Asked at run time, because a build of libavcodec can leave codecs out.
    const AVCodecID id = avcodecID(c);
    return id != AV_CODEC_ID_NONE && avcodec_find_encoder(id) != nullptr;
}

bool hasDecoder(Codec c) noexcept {
    const AVCodecID id = avcodecID(c);
    return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

// Only constructs the object. The context is created by open(), which can return a status where a
// constructor could not, so open() must succeed before encode() is of use.
std::unique_ptr<Encoder> makeEncoder(Codec c, const AudioStreamBasicDescription& d) {
    quietLibav();
    return std::make_unique<LibavEncoder>(c, d);
}

std::unique_ptr<Decoder> makeDecoder(Codec c, const AudioStreamBasicDescription& d) {
    quietLibav();
    return std::make_unique<LibavDecoder>(c, d);
}

} // namespace libav
} // namespace audition::converter
