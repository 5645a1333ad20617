// Audio converter on libavcodec, libopus and libsoxr (contract in AudioConverter.h).
//
// Inside, every converter is one PCM stage and at most one codec:
//   encoder:  input → [channels] → raw FIFO → [soxr] → frame FIFO → codec → packet queue → output
//   decoder:  input → codec → [channels] → raw FIFO → [soxr] → frame FIFO → output
//   PCM:      input → [channels] → raw FIFO → [soxr] → frame FIFO → output
// (without a rate change the raw and frame FIFOs are one). Input is copied into the raw FIFO,
// or decoded into it, as soon as the callback returns, which is what lets the callback reuse
// its buffer and what keeps taken input inside across fills.
#include "audition/AudioConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}
#include <opus.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace audition {
namespace {

// Also sizes the `aligned` copy buffer and the frame of libavcodec encoders without a fixed frame
// size, so raising it grows both; pull does not ask a PCM callback for more than this.
constexpr uint32_t kMaxChunk = 4096;         // frames asked of a PCM callback at once
// Has to stay well above kMaxDecodedFrames: pull refuses to ask for a variable-size packet unless
// `raw` has room for 5760 frames.
constexpr uint32_t kFifoFrames = 16384;      // raw and frame FIFOs
constexpr uint32_t kQueueBytes = 65536;      // encoded bytes waiting for output
constexpr uint32_t kQueuePackets = 8192;     // packets waiting for output
constexpr uint32_t kMaxInputPacket = 16384;  // largest codec packet taken from a callback
constexpr uint32_t kMaxDecodedFrames = 5760; // Opus: 120 ms at 48 kHz
// Given to libopus as the output limit, so one packet fits into the 8192 bytes that step wants
// free in the queue before it encodes.
constexpr uint32_t kOpusMaxPacket = 4000;

enum class Codec { pcm, aac, opus, ima4, ulaw, alaw };

// Leaves `codec` untouched when it returns false, so a caller may read it only after true or must
// give it a value first.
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

// Opus and PCM end up as AV_CODEC_ID_NONE, which hasEncoder and hasDecoder read as absent; they
// ask libopus about Opus before they come here.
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
    // A static local is initialised once, even with several threads creating converters, so the
    // level is looked at on the first call only. INFO is libavutil's default and is taken to mean
    // that nobody chose a level.
    static const bool once = [] {
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)once;
}

// Which codecs libavcodec has depends on how the library was built, so they are looked up at run
// time. For Opus, a positive state size for two channels counts as present.
bool hasEncoder(Codec c) noexcept {
    if (c == Codec::opus) return opus_encoder_get_size(2) > 0;
    const AVCodecID id = avcodecID(c);
    return id != AV_CODEC_ID_NONE && avcodec_find_encoder(id) != nullptr;
}

bool hasDecoder(Codec c) noexcept {
    if (c == Codec::opus) return opus_decoder_get_size(2) > 0;
    const AVCodecID id = avcodecID(c);
    return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

// Keeps memory shortage and damaged data apart, because callers can act on those; the rest becomes
// one general error.
OSStatus fromAVError(int err) noexcept {
    if (err == AVERROR(ENOMEM)) return kMemFullError;
    if (err == AVERROR_INVALIDDATA) return kBadData;
    return kUnspecifiedError;
}

// Fills the zero fields of `d` and checks the others; see the formats in the header.
OSStatus completeDescription(AudioStreamBasicDescription& d) noexcept {
    // Fields are filled in place while checking goes on, so `d` may be half changed when this
    // fails. Both callers therefore pass a copy and use it only after success.
    Codec codec;
    if (!codecOf(d.formatID, codec)) return kFormatNotSupported;
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // whole-number test makes the cast to uint32_t below exact.
    if (!(d.sampleRate >= 8000.0 && d.sampleRate <= 192000.0) || d.sampleRate != std::floor(d.sampleRate))
        return kFormatNotSupported;
    const uint32_t ch = d.channelsPerFrame;
    if (ch != 1 && ch != 2) return kFormatNotSupported;
    const uint32_t rate = uint32_t(d.sampleRate);
    // Zero means "fill in for me", anything else must already agree. For stereo float,
    // bytesPerFrame 0 becomes 8, 8 passes and 4 is refused.
    auto settle = [](uint32_t& field, uint32_t value) {
        if (field == 0) field = value;
        return field == value;
    };
    d.reserved = 0;
    switch (codec) {
    case Codec::pcm: {
        // Zero flags mean the one PCM layout supported here, packed interleaved native-endian
        // float; the test below refuses flags that contradict it.
        if (d.formatFlags == 0) d.formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked;
        const uint32_t refused = kFormatFlagIsBigEndian | kFormatFlagIsSignedInteger | kFormatFlagIsNonInterleaved;
        if (!(d.formatFlags & kFormatFlagIsFloat) || (d.formatFlags & refused)) return kFormatNotSupported;
        if (!settle(d.bitsPerChannel, 32) || !settle(d.bytesPerFrame, 4 * ch) || !settle(d.bytesPerPacket, 4 * ch) ||
            !settle(d.framesPerPacket, 1))
            return kFormatNotSupported;
        return 0;
    }
    case Codec::aac: {
        // The lowest rate here is 8000, although the decoder's table of rates also knows 7350; a
        // cookie with that rate can therefore never match a converter.
        static constexpr uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000,
                                             32000, 44100, 48000, 64000, 88200, 96000};
        if (std::find(std::begin(rates), std::end(rates), rate) == std::end(rates)) return kFormatNotSupported;
        // The flags field carries the MPEG-4 object type: 0 (unspecified) or 2 (AAC-LC).
        if (d.formatFlags != 0 && d.formatFlags != 2) return kFormatNotSupported;
        // bytesPerPacket has to stay 0: fill and pull recognise packets of variable size, which
        // need packet descriptions, by exactly that.
        if (!settle(d.framesPerPacket, 1024) || d.bytesPerPacket || d.bytesPerFrame || d.bitsPerChannel)
            return kFormatNotSupported;
        return 0;
    }
    case Codec::opus: {
        if (rate != 8000 && rate != 12000 && rate != 16000 && rate != 24000 && rate != 48000)
            return kFormatNotSupported;
        // The default is 20 ms, for example 960 frames at 48000 Hz.
        if (d.framesPerPacket == 0) d.framesPerPacket = rate / 50;
        bool frameOk = false;
        // rate / 400 is 2.5 ms, so the accepted lengths run from 2.5 to 60 ms. At 48000 Hz they
        // are 120, 240, 480, 960, 1920 and 2880 frames.
        for (uint32_t k : {1u, 2u, 4u, 8u, 16u, 24u}) frameOk |= d.framesPerPacket == rate / 400 * k;
        if (!frameOk || d.formatFlags || d.bytesPerPacket || d.bytesPerFrame || d.bitsPerChannel)
            return kFormatNotSupported;
        return 0;
    }
    case Codec::ima4:
        // A packet holds 64 frames in 34 bytes per channel, so a stereo packet is 68 bytes. There
        // is no whole number of bytes per frame, hence bytesPerFrame must be 0.
        if (d.formatFlags || !settle(d.framesPerPacket, 64) || !settle(d.bytesPerPacket, 34 * ch) || d.bytesPerFrame ||
            d.bitsPerChannel)
            return kFormatNotSupported;
        return 0;
    case Codec::ulaw:
    case Codec::alaw:
        // One byte per sample and one frame per packet: a stereo packet is 2 bytes. step relies on
        // this when it reserves queue space as frames times channels.
        if (d.formatFlags || !settle(d.framesPerPacket, 1) || !settle(d.bytesPerPacket, ch) ||
            !settle(d.bytesPerFrame, ch) || !settle(d.bitsPerChannel, 8))
            return kFormatNotSupported;
        return 0;
    }
    return kFormatNotSupported;
}

// Interleaved float frames, first in first out; contiguous so that soxr and the codecs can
// read and write in place.
class Fifo {
public:
    // Does not touch `begin` and `end`, so it belongs on a fresh Fifo; PcmStage::open is the one
    // place that calls it.
    bool allocate(uint32_t frames, uint32_t ch) {
        data.reset(new (std::nothrow) float[size_t(frames) * ch]());
        capacity = frames;
        channels = ch;
        return data != nullptr;
    }
    uint32_t available() const noexcept { return end - begin; }
    // Free frames in one piece at the tail, which can be fewer than all free frames. With `begin`
    // 1000 and `end` 16000 of 16384 the answer is 384; once `end` reaches 16384 the 15384 waiting
    // frames slide to the front and it is 1000. Pointers taken from head() or tail() earlier are
    // stale after this call.
    uint32_t room() noexcept {
        if (begin == end) begin = end = 0;
        if (end == capacity && begin > 0) {
            std::memmove(data.get(), at(begin), size_t(end - begin) * channels * sizeof(float));
            end -= begin;
            begin = 0;
        }
        return capacity - end;
    }
    float* head() noexcept { return at(begin); }
    float* tail() noexcept { return at(end); } // room() first
    // Neither this nor consumed() checks its argument: `n` must not exceed the last room() here,
    // nor available() there, or the counters run out of the array.
    void produced(uint32_t n) noexcept { end += n; }
    void consumed(uint32_t n) noexcept { begin += n; }
    void clear() noexcept { begin = end = 0; }
    uint32_t channels = 0;

private:
    float* at(uint32_t frame) noexcept { return data.get() + size_t(frame) * channels; }
    std::unique_ptr<float[]> data;
    uint32_t capacity = 0, begin = 0, end = 0;
};

// Copies `n` frames of `from` channels into `to` channels: mono ← stereo is (L + R) / 2,
// stereo ← mono duplicates. `scrub` replaces non-finite samples by 0 (codecs keep state that
// one NaN would spoil for good).
void mapChannels(const float* in, uint32_t from, float* out, uint32_t to, uint32_t n, bool scrub) noexcept {
    // Channel counts are 1 or 2, as completeDescription ensures, so the three branches cover every
    // case. `in` and `out` must not overlap.
    if (from == to) {
        std::memcpy(out, in, size_t(n) * to * sizeof(float));
    } else if (from == 2) {
        // Scrubbing comes after the mixing, so it also catches a sum that overflowed or became
        // NaN: if either channel is NaN, the mono sample becomes 0.
        for (uint32_t i = 0; i < n; ++i) out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
    } else {
        for (uint32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    }
    if (scrub)
        for (size_t i = 0, m = size_t(n) * to; i < m; ++i)
            if (!std::isfinite(out[i])) out[i] = 0.0f;
}

// The PCM part of every converter: channel mapping into `raw`, rate conversion into `frames`.
class PcmStage {
public:
    ~PcmStage() { destroyResampler(); }

    // `ch` is the destination's channel count: push maps channels first, so both FIFOs and the
    // rate converter work in that layout. `scrubInput` is set by create for encoders only, since
    // plain PCM and decoded audio pass unchanged.
    OSStatus open(uint32_t inRate, uint32_t outRate, uint32_t ch, bool scrubInput) {
        fromRate = inRate;
        toRate = outRate;
        channels = ch;
        scrub = scrubInput;
        if (!ownRaw.allocate(kFifoFrames, ch)) return kMemFullError;
        if (inRate != outRate && !ownFrames.allocate(kFifoFrames, ch)) return kMemFullError;
        // Only records the default settings. A rate converter that cannot be built is therefore
        // reported by the first fill that needs it, not by create.
        configure(kSRCComplexityNormal, kConverterQualityHigh);
        return 0;
    }

    // Takes these settings and drops the rate converter with its state. It is built when first
    // needed: callers set complexity and quality one after the other, and designing the filter
    // is most of what setting up a converter costs.
    void configure(uint32_t complexityToUse, uint32_t qualityToUse) noexcept {
        // Audio still in the FIFOs is kept and goes through the next filter; what the old filter
        // held inside is lost.
        destroyResampler();
        flushed = false;
        complexity = complexityToUse;
        quality = qualityToUse;
    }

    // Builds the rate converter if it is due; false, with `status` set, if that fails.
    bool ready(OSStatus& status) noexcept {
        // Nothing to build without a rate change, so callers need not tell the two cases apart.
        if (resampler || fromRate == toRate) return true;
        // A quality between two named steps takes the lower step's recipe, as each comparison asks
        // for at least that step.
        unsigned long recipe = quality >= kConverterQualityMax      ? SOXR_VHQ
                               : quality >= kConverterQualityHigh   ? SOXR_HQ
                               : quality >= kConverterQualityMedium ? SOXR_MQ
                               : quality >= kConverterQualityLow    ? SOXR_LQ
                                                                    : SOXR_QQ;
        // Linear and mastering override the quality setting with the cheapest and the best recipe.
        // The other two keep it and choose only the phase response.
        switch (complexity) {
        case kSRCComplexityLinear: recipe = SOXR_QQ; break;
        case kSRCComplexityMastering: recipe = SOXR_VHQ | SOXR_LINEAR_PHASE; break;
        case kSRCComplexityMinimumPhase: recipe |= SOXR_MINIMUM_PHASE; break;
        default: recipe |= SOXR_LINEAR_PHASE; break;
        }
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
        // soxr gives nothing out of an FFT block until the block is full, and by default sizes
        // the blocks for throughput (up to 2^17 points): that hold-back was most of a rate
        // change's latency. The smallest blocks it allows for each filter cut it 2-3 times for
        // some 5-15 % more resampler CPU; the filter, hence the quality, stays the same.
        soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        rt.log2_min_dft_size = 8;
        rt.log2_large_dft_size = 8;
        soxr_error_t err = nullptr;
        resampler = soxr_create(double(fromRate), double(toRate), channels, &err, &io, &q, &rt);
        if (err || !resampler) {
            // Leaves `resampler` null, so the next call tries to build it again instead of using a
            // broken one.
            destroyResampler();
            status = kUnspecifiedError;
            return false;
        }
        return true;
    }

    Fifo& raw() noexcept { return ownRaw; }
    // With equal rates this is `raw` itself: what push stores is at once ready for the codec or
    // the caller, and advance and flush have nothing to do.
    Fifo& frames() noexcept { return fromRate != toRate ? ownFrames : ownRaw; }
    // Output frames per input frame, about 1.088 from 44100 to 48000 Hz. pull divides by it to
    // turn wanted output into input to ask for.
    double ratio() const noexcept { return double(toRate) / double(fromRate); }

    // Room for `n` more input frames in `raw`.
    uint32_t room() noexcept { return ownRaw.room(); }
    // The caller must have made sure that `n` frames fit. room() is called here for its side
    // effect: it moves waiting frames down when needed, so that tail() points at free space.
    void push(const float* in, uint32_t inChannels, uint32_t n) noexcept {
        ownRaw.room();
        mapChannels(in, inChannels, ownRaw.tail(), channels, n, scrub);
        ownRaw.produced(n);
    }

    // Moves what it can from `raw` through the rate converter; whether anything moved.
    bool advance(OSStatus& status) noexcept {
        // Once flush has told soxr that the input is over, no more may be fed until clear or
        // configure; `flushed` stops that here.
        if (fromRate == toRate || flushed || !ready(status)) return false;
        Fifo& out = ownFrames;
        const uint32_t olen = out.room();
        if (olen == 0) return false;
        size_t idone = 0, odone = 0;
        static const float none = 0.0f;
        const float* in = ownRaw.available() ? ownRaw.head() : &none; // non-null: not the end of input
        // soxr may take only part of the input, or take all and give nothing while a block fills,
        // so both counts must be applied. With no input it can still hand over output it holds. A
        // non-null result is an error text.
        if (soxr_process(resampler, in, ownRaw.available(), &idone, out.tail(), olen, &odone)) {
            status = kUnspecifiedError;
            return false;
        }
        ownRaw.consumed(uint32_t(idone));
        out.produced(uint32_t(odone));
        // Taking input without giving output counts as progress, so the loop in fill tries again.
        // False with `status` at 0 tells it that new input is needed.
        return idone > 0 || odone > 0;
    }

    // End of input: drains the rate converter's tail; whether anything came.
    bool flush(OSStatus& status) noexcept {
        if (fromRate == toRate) return false;
        // flush is called repeatedly until it returns false. While soxr still moves ordinary
        // input, the end must not be announced, or the frames left in `raw` would be cut off.
        if (advance(status)) return true; // what is still in `raw` goes first
        if (status || !ready(status)) return false;
        Fifo& out = ownFrames;
        const uint32_t olen = out.room();
        if (olen == 0) return false;
        size_t odone = 0;
        // Set before the call, because a null input ends the stream for soxr whether or not the
        // drain succeeds. Later calls pass through advance without effect and come back here for
        // the rest of the tail.
        flushed = true;
        if (soxr_process(resampler, nullptr, 0, nullptr, out.tail(), olen, &odone)) {
            status = kUnspecifiedError;
            return false;
        }
        out.produced(uint32_t(odone));
        return odone > 0;
    }

    // Drops all input and filter state. soxr rebuilds itself on clear; should that fail, it is
    // built anew here, so that a reset either succeeds or says so.
    OSStatus clear() noexcept {
        // Settings and rates survive, and so does the filter design where soxr can clear itself.
        // Without a rate converter there is nothing to clear, and ready builds one when it is due.
        ownRaw.clear();
        ownFrames.clear();
        flushed = false;
        if (!resampler || !soxr_clear(resampler)) return 0;
        destroyResampler();
        OSStatus status = 0;
        // The result can be ignored, since a failure is also left in `status`.
        ready(status);
        return status;
    }

    uint32_t channels = 0;

private:
    void destroyResampler() noexcept {
        if (resampler) soxr_delete(resampler);
        resampler = nullptr;
    }
    Fifo ownRaw, ownFrames;
    soxr_t resampler = nullptr;
    uint32_t complexity = kSRCComplexityNormal, quality = kConverterQualityHigh;
    uint32_t fromRate = 0, toRate = 0;
    // `flushed` means that soxr has been given the end of input.
    bool scrub = false, flushed = false;
};

// Encoded packets waiting for the caller.
class PacketQueue {
public:
    // Called for encoders only. In the other kinds both arrays stay null and count() is 0, which
    // keeps clear() harmless in reset.
    bool allocate() {
        bytes.reset(new (std::nothrow) uint8_t[kQueueBytes]);
        sizes.reset(new (std::nothrow) uint32_t[kQueuePackets]);
        return bytes && sizes;
    }
    uint32_t count() const noexcept { return last - first; }
    // May move the waiting packets, so a pointer from front() is stale afterwards. The answer
    // covers the space behind `end` only: with `begin` 30000 and `end` 60000, 8192 bytes are
    // refused although 35536 are free in all. The caller then empties the queue further and tries
    // again.
    bool hasRoom(uint32_t packetBytes, uint32_t packets) noexcept {
        compact();
        return end + packetBytes <= kQueueBytes && last + packets <= kQueuePackets;
    }
    // Appends `n` packets of `size` bytes each; hasRoom() first.
    void append(const uint8_t* data, uint32_t size, uint32_t n) noexcept {
        // The packets lie one behind the other in `data`, so a single copy does; each gets its own
        // entry in `sizes`, so that they are popped one by one.
        std::memcpy(bytes.get() + end, data, size_t(size) * n);
        end += size * n;
        for (uint32_t i = 0; i < n; ++i) sizes[last++] = size;
    }
    uint32_t frontSize() const noexcept { return sizes[first]; }
    const uint8_t* front() const noexcept { return bytes.get() + begin; }
    // Needs count() > 0. Going back to offset 0 when the last packet leaves means that a queue
    // emptied regularly never has to move bytes.
    void pop() noexcept {
        begin += sizes[first++];
        if (first == last) clear();
    }
    void clear() noexcept { begin = end = first = last = 0; }

private:
    void compact() noexcept {
        if (first == last) {
            clear();
            return;
        }
        // Moving only after half of either array is used up keeps the copying rare. Bytes and
        // sizes move together, since `begin` must stay the offset of packet `first`.
        if (begin > kQueueBytes / 2 || first > kQueuePackets / 2) {
            std::memmove(bytes.get(), bytes.get() + begin, end - begin);
            std::memmove(sizes.get(), sizes.get() + first, size_t(last - first) * sizeof(uint32_t));
            end -= begin;
            begin = 0;
            last -= first;
            first = 0;
        }
    }
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<uint32_t[]> sizes;
    uint32_t begin = 0, end = 0, first = 0, last = 0;
};

// ---- codecs ----------------------------------------------------------------------------------

class Encoder {
public:
    virtual ~Encoder() = default;
    // Called once after construction. When it fails, create drops the whole converter, so a
    // half-opened encoder needs to be fit for destruction only.
    virtual OSStatus open() noexcept = 0;
    // Frames per encode call: fixed, or 0 when any count up to kMaxChunk will do.
    virtual uint32_t frameSize() const noexcept = 0;
    // `n` must equal frameSize(), or lie in 1 .. kMaxChunk where that is 0. step checks the
    // queue's room beforehand, because a frame that was encoded but cannot be queued is lost.
    virtual OSStatus encode(const float* frames, uint32_t n, PacketQueue& queue) noexcept = 0;
    // Pushes out what the codec holds back at the end of input; reset is needed before a new
    // stream.
    virtual OSStatus drain(PacketQueue& queue) noexcept = 0;
    virtual OSStatus reset() noexcept = 0;
    virtual bool hasBitRateSetting() const noexcept = 0;
    virtual OSStatus setBitRate(uint32_t bitsPerSecond) noexcept = 0;
    virtual uint32_t bitRate() const noexcept = 0;
    // The bytes belong to the encoder: copy them at once, since a reset or a new bit rate may
    // replace them. Without a cookie the result is null and `size` 0.
    virtual const uint8_t* cookie(uint32_t& size) const noexcept = 0;
};

// Counterpart of Encoder for the other direction. Decoded frames do not go to the caller but into
// the PcmStage, where channel mapping and rate conversion follow.
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual OSStatus open() noexcept = 0;
    // Decodes one packet (or, for fixed-size packets, a run of them) into `out`.
    virtual OSStatus decode(const uint8_t* data, uint32_t size, PcmStage& out) noexcept = 0;
    // Hands over frames the codec held back; they still have to pass the rate converter, so finish
    // calls this before it flushes the stage.
    virtual OSStatus drain(PcmStage& out) noexcept = 0;
    virtual OSStatus reset() noexcept = 0;
    virtual bool takesCookie() const noexcept = 0;
    virtual OSStatus setCookie(const uint8_t* data, uint32_t size) noexcept = 0;
};

// Float → 16-bit for the ADPCM and G.711 encoders.
inline int16_t toS16(float x) noexcept {
    // 0.5 becomes 16384, and 1.0 would be 32768 and is held at 32767. The first test is negated so
    // that NaN lands there as well and becomes 0. Only values inside the 16-bit range reach lrint.
    const float y = x * 32768.0f;
    if (!(y > -32768.0f)) return y != y ? 0 : -32768;
    if (y >= 32767.0f) return 32767;
    return int16_t(std::lrint(y));
}

// AAC-LC, IMA4 and G.711 encoding through libavcodec.
class LibavEncoder final : public Encoder {
public:
    // AAC starts at 64000 bit/s per channel, 128000 for stereo. For AAC `packetBytes` is 0, which
    // makes collect treat each output packet as one of variable size.
    LibavEncoder(Codec c, const AudioStreamBasicDescription& d) noexcept
        : codec(c), rate(uint32_t(d.sampleRate)), channels(d.channelsPerFrame), packetBytes(d.bytesPerPacket),
          wantedBitRate(c == Codec::aac ? 64000 * d.channelsPerFrame : 0) {}
    // The free functions accept null, so this also works after an open that stopped halfway.
    ~LibavEncoder() override {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    OSStatus open() noexcept override { return replaceContext(wantedBitRate); }
    // 0 for codecs such as G.711, where libavcodec sets no frame size; step then encodes any
    // number of frames.
    uint32_t frameSize() const noexcept override { return ctx && ctx->frame_size > 0 ? uint32_t(ctx->frame_size) : 0; }

    OSStatus encode(const float* in, uint32_t n, PacketQueue& queue) noexcept override {
        // Between calls `nb_samples` holds the frame's capacity, so this also keeps the copy below
        // inside its buffers.
        if (!ctx || n == 0 || int(n) > frame->nb_samples) return kUnspecifiedError;
        // The codec may still hold a reference to the samples sent last time; in that case the
        // frame gets a buffer of its own instead of changing them underneath the codec.
        if (av_frame_make_writable(frame) < 0) return kMemFullError;
        const int capacity = frame->nb_samples;
        frame->nb_samples = int(n);
        // The time base is 1 / rate, so time stamps count frames: 0, 1024, 2048 and so on for AAC.
        frame->pts = pts;
        pts += n;
        // replaceContext took the first format the codec lists. Planar formats need the
        // interleaved input split by channel; the 16-bit ones go through toS16.
        switch (ctx->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP:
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
        // The capacity must be restored on this way out too, or later calls would take the
        // shortened length for the size of the buffers.
        default: frame->nb_samples = capacity; return kUnspecifiedError;
        }
        const int err = avcodec_send_frame(ctx, frame);
        // Restored before the error check, because both the test at the top and the comparison in
        // replaceContext rely on it.
        frame->nb_samples = capacity;
        if (err < 0) return fromAVError(err);
        return collect(queue);
    }

    OSStatus drain(PacketQueue& queue) noexcept override {
        if (!ctx) return kUnspecifiedError;
        // A null frame starts draining. AVERROR_EOF only says that draining has begun before and
        // is no failure. From then on this context accepts no more frames; reset opens a new one.
        const int err = avcodec_send_frame(ctx, nullptr);
        if (err < 0 && err != AVERROR_EOF) return fromAVError(err);
        return collect(queue);
    }

    // A fresh context drops all codec state, ends draining and starts the time stamps at 0 again.
    OSStatus reset() noexcept override { return replaceContext(wantedBitRate); }
    bool hasBitRateSetting() const noexcept override { return codec == Codec::aac; }

    // The encoder is reopened, so audio it still held is dropped, while packets already in the
    // queue stay. `wantedBitRate` changes only after success, which lets reset reopen at a rate
    // known to work.
    OSStatus setBitRate(uint32_t bitsPerSecond) noexcept override {
        if (!hasBitRateSetting()) return kPropertyNotSupported;
        if (replaceContext(bitsPerSecond)) return kParamError; // refused: the old setting stays
        wantedBitRate = bitsPerSecond;
        return 0;
    }

    // AAC: what the encoder settled on (it clamps to what a frame can carry).
    uint32_t bitRate() const noexcept override {
        if (codec == Codec::aac) return ctx ? uint32_t(ctx->bit_rate) : 0;
        // Derived from the packet size: mono IMA4 at 44100 Hz gives 34 * 8 * 44100 / 64 = 187425
        // bit/s, and mono G.711 at 8000 Hz gives 64000.
        return packetBytes * 8 * rate / (codec == Codec::ima4 ? 64 : 1);
    }

    const uint8_t* cookie(uint32_t& size) const noexcept override {
        size = ctx && ctx->extradata && ctx->extradata_size > 0 ? uint32_t(ctx->extradata_size) : 0;
        return size ? ctx->extradata : nullptr;
    }

private:
    // Opens a fresh context at this bit rate and, only if that works, replaces the current one.
    OSStatus replaceContext(uint32_t bitsPerSecond) noexcept {
        const AVCodec* impl = avcodec_find_encoder(avcodecID(codec));
        if (!impl || !impl->sample_fmts) return kFormatNotSupported;
        // Packet and frame are allocated once and then shared by all later contexts.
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
        // Without a frame size of its own the codec gets frames of kMaxChunk, the longest piece
        // step passes on.
        const int samples = c->frame_size > 0 ? c->frame_size : int(kMaxChunk);
        // A reset usually finds the same size and format, and then the sample buffers are reused.
        if (err >= 0 && (frame->nb_samples != samples || frame->format != c->sample_fmt)) {
            // Unreferencing also puts the frame's fields back to their defaults, so format,
            // length, rate and layout all have to be set again before buffers are requested.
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
            // EAGAIN means that the codec wants more input, EOF that it is fully drained; both are
            // the normal end of this loop.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
            if (err < 0) return fromAVError(err);
            const uint32_t size = uint32_t(packet->size);
            OSStatus st = 0;
            // For example 512 stereo frames of G.711 come back as 1024 bytes and are queued as 512
            // packets of 2 bytes. A length that is not a multiple of the packet size is an error.
            if (packetBytes) { // fixed-size packets: the codec's output is a run of them
                if (size == 0 || size % packetBytes || !queue.hasRoom(size, size / packetBytes)) st = kUnspecifiedError;
                else queue.append(packet->data, packetBytes, size / packetBytes);
            } else if (size == 0 || !queue.hasRoom(size, 1)) {
                st = kUnspecifiedError;
            } else {
                queue.append(packet->data, size, 1);
            }
            // Released before the status is looked at, so that the error path does not keep the
            // packet's data.
            av_packet_unref(packet);
            if (st) return st;
        }
    }

    Codec codec;
    uint32_t rate, channels, packetBytes;
    // The rate asked for, kept for reopening; bitRate() reports what the context made of it.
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
        // libavcodec may read a little past the end of a packet and wants zeros there, which a
        // caller's buffer need not offer; packets are therefore copied into this longer one.
        padded.reset(new (std::nothrow) uint8_t[kMaxInputPacket + AV_INPUT_BUFFER_PADDING_SIZE]());
        // Sized by the same maximum that collect checks, 5760 frames, so interleave cannot run
        // past it.
        pcm.reset(new (std::nothrow) float[size_t(std::max(kMaxDecodedFrames, kMaxChunk)) * channels]);
        if (!padded || !pcm) return kMemFullError;
        // No cookie is stored at this point, so the first context opens without extra data.
        return replaceContext(cookieBytes.data(), uint32_t(cookieBytes.size()));
    }

    OSStatus decode(const uint8_t* data, uint32_t size, PcmStage& out) noexcept override {
        if (!ctx) return kUnspecifiedError;
        // IMA4 blocks go one by one; G.711 bytes and AAC packets in one piece.
        const uint32_t unit = codec == Codec::ima4 ? packetBytes : size;
        // An empty input does not enter the loop, which matters because `unit` would be 0 then and
        // `at` would never advance.
        for (uint32_t at = 0; at < size; at += unit) {
            const uint32_t n = std::min(unit, size - at);
            // pull keeps below this limit: G.711 comes as at most 4096 frames of 2 bytes, 8192
            // bytes, and the length of variable packets is checked there.
            if (n > kMaxInputPacket) return kInvalidInputSize;
            std::memcpy(padded.get(), data + at, n);
            // The buffer is reused, so the bytes behind a shorter packet would otherwise be left
            // from a longer one.
            std::memset(padded.get() + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
            packet->data = padded.get();
            packet->size = int(n);
            const int err = avcodec_send_packet(ctx, packet);
            // The packet only borrowed `padded`; the pointer is taken back so that the packet does
            // not go on referring to memory it does not own.
            packet->data = nullptr;
            packet->size = 0;
            if (err < 0) return err == AVERROR(ENOMEM) ? kMemFullError : kBadData;
            // Emptying the decoder after each packet keeps it ready to accept the next one.
            if (const OSStatus st = collect(out)) return st;
        }
        return 0;
    }

    OSStatus drain(PcmStage& out) noexcept override {
        if (!ctx) return kUnspecifiedError;
        // A null packet starts draining, and AVERROR_EOF means that it had already started. The
        // context takes no further packets until reset replaces it.
        const int err = avcodec_send_packet(ctx, nullptr);
        if (err < 0 && err != AVERROR_EOF) return fromAVError(err);
        return collect(out);
    }

    // Opens again with the stored cookie, so the stream's configuration outlives a reset.
    OSStatus reset() noexcept override { return replaceContext(cookieBytes.data(), uint32_t(cookieBytes.size())); }
    bool takesCookie() const noexcept override { return codec == Codec::aac; }

    OSStatus setCookie(const uint8_t* data, uint32_t size) noexcept override {
        if (!takesCookie()) return kPropertyNotSupported;
        if (!describesThisStream(data, size)) return kFormatNotSupported;
        // The new context starts without the old decoding state. The bytes are stored only after a
        // context has accepted them, so reset does not reopen with a refused cookie.
        if (const OSStatus st = replaceContext(data, size)) return st;
        try {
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
        uint64_t bits = 0;
        uint32_t have = 0, at = 0;
        // Reads bits from the most significant end. Past the end of the data it supplies zeros but
        // keeps counting `at`, so one test at the end finds a configuration that was too short.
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
        // The bytes 0x11 0x90 read as 00010 0011 0010: object type 2, rate index 3 (48000 Hz) and
        // layout 2, so they pass for a stereo stream at 48000 Hz.
        uint32_t objectType = read(5);
        if (objectType == 31) objectType = 32 + read(6);
        const uint32_t index = read(4);
        // Index 15 announces the rate as a 24-bit number, and 5 + 4 + 24 + 4 = 37 bits need five
        // bytes.
        if (index == 15 && size < 5) return false;
        // Indexes 13 and 14 give 0, which matches no stream, as completeDescription accepts no
        // rate below 8000.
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
        // Tells the decoder the size of one block, for IMA4 34 bytes per channel. AAC has no fixed
        // size and leaves the field alone.
        if (packetBytes) c->block_align = int(packetBytes);
        if (extraSize) {
            // The context frees this memory itself, so it must come from libavutil's allocator;
            // the zeroed bytes at the end are the padding that libavcodec expects.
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
        // The old context goes only now, so a refused configuration leaves the decoder as it was.
        avcodec_free_context(&ctx);
        ctx = c;
        return 0;
    }

    OSStatus collect(PcmStage& out) noexcept {
        for (;;) {
            const int err = avcodec_receive_frame(ctx, frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
            if (err < 0) return fromAVError(err);
            // The frame is checked before its samples are touched: another rate or channel count
            // is bad data, while more frames than `pcm` or the stage can hold is an internal
            // error.
            const uint32_t n = uint32_t(std::max(frame->nb_samples, 0));
            OSStatus st = 0;
            if (frame->ch_layout.nb_channels != int(channels) || frame->sample_rate != int(rate))
                st = kBadData;
            else if (n > std::max(kMaxDecodedFrames, kMaxChunk) || n > out.room())
                st = kUnspecifiedError;
            else
                st = interleave(n);
            // The stage maps the channels to the destination's count; `pcm` is free again once
            // this returns.
            if (!st) out.push(pcm.get(), channels, n);
            av_frame_unref(frame);
            if (st) return st;
        }
    }

    OSStatus interleave(uint32_t n) noexcept {
        float* o = pcm.get();
        // The decoder chooses its output format, so planar and interleaved layouts are both
        // handled, in float and in 16 bits. Other formats are refused rather than misread.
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
                // Inverse of toS16: 16384 becomes 0.5 and -32768 becomes -1.0.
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
    // Empty until setCookie succeeds; open and reset pass it to each new context.
    std::vector<uint8_t> cookieBytes;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::unique_ptr<uint8_t[]> padded;
    std::unique_ptr<float[]> pcm;
};

// Opus through libopus. The cookie is the "OpusHead" of Ogg Opus (RFC 7845): channels, the
// encoder's lookahead as pre-skip (at 48 kHz) and the input rate.
constexpr uint32_t kOpusHeadSize = 19;

// encode takes exactly one frame of the length in the description and yields one packet. open also
// builds the cookie, because the pre-skip is known only once libopus has reported its lookahead.
class OpusEncoderBackend final : public Encoder {
public:
    explicit OpusEncoderBackend(const AudioStreamBasicDescription& d) noexcept
        : rate(uint32_t(d.sampleRate)), channels(d.channelsPerFrame), frames(d.framesPerPacket) {}
    ~OpusEncoderBackend() override {
        if (enc) opus_encoder_destroy(enc);
    }

    OSStatus open() noexcept override {
        // One frame of zeros that drain feeds to the encoder.
        silence.reset(new (std::nothrow) float[size_t(frames) * channels]());
        if (!silence) return kMemFullError;
        int err = 0;
        enc = opus_encoder_create(opus_int32(rate), int(channels), OPUS_APPLICATION_AUDIO, &err);
        if (err != OPUS_OK || !enc) {
            enc = nullptr;
            return err == OPUS_ALLOC_FAIL ? kMemFullError : kFormatNotSupported;
        }
        // 10 is the highest complexity libopus offers.
        if (opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10)) != OPUS_OK) return kUnspecifiedError;
        opus_int32 lookahead = 0;
        if (opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK || lookahead < 0) return kUnspecifiedError;
        lookaheadFrames = uint32_t(lookahead);
        // Pre-skip counts at 48000 Hz whatever the encoder's rate: a lookahead of 156 frames at
        // 24000 Hz becomes 312.
        const uint32_t preSkip = uint32_t(uint64_t(lookahead) * 48000 / rate);
        std::memcpy(head, "OpusHead", 8);
        head[8] = 1;
        head[9] = uint8_t(channels);
        // Multi-byte fields are little-endian: 312 is stored as 0x38 0x01, and a rate of 48000 as
        // 0x80 0xBB 0x00 0x00.
        head[10] = uint8_t(preSkip & 0xFF);
        head[11] = uint8_t(preSkip >> 8);
        for (int i = 0; i < 4; ++i) head[12 + i] = uint8_t(rate >> (8 * i));
        head[16] = head[17] = 0; // output gain
        head[18] = 0;            // mapping family: mono or stereo
        return 0;
    }

    uint32_t frameSize() const noexcept override { return frames; }

    OSStatus encode(const float* in, uint32_t n, PacketQueue& queue) noexcept override {
        // libopus accepts only certain frame lengths, and `frames` was checked to be one of them;
        // finish pads the last piece up to it.
        if (!enc || n != frames) return kUnspecifiedError;
        const opus_int32 len = opus_encode_float(enc, in, int(n), out, opus_int32(sizeof out));
        // A length of 0 counts as a failure as well, so no empty packet gets into the queue.
        if (len <= 0) return kUnspecifiedError;
        if (!queue.hasRoom(uint32_t(len), 1)) return kUnspecifiedError;
        queue.append(out, uint32_t(len), 1);
        return 0;
    }

    // The lookahead still holds the last input: push it out with silence.
    OSStatus drain(PacketQueue& queue) noexcept override {
        // Enough whole frames to cover the lookahead: for 312 frames, one frame of 960 is encoded,
        // or three frames of 120.
        for (uint32_t done = 0; done < lookaheadFrames; done += frames)
            if (const OSStatus st = encode(silence.get(), frames, queue)) return st;
        return 0;
    }

    OSStatus reset() noexcept override {
        return enc && opus_encoder_ctl(enc, OPUS_RESET_STATE) == OPUS_OK ? 0 : kUnspecifiedError;
    }
    bool hasBitRateSetting() const noexcept override { return true; }

    OSStatus setBitRate(uint32_t bitsPerSecond) noexcept override {
        // Above this limit the cast would give a negative number, and libopus reads some negative
        // values as special settings.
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

// Drops the pre-skip named by the cookie from the start of the stream, counting it down in
// `skipLeft` across packets. Without a cookie nothing is skipped. `maxFrames` is 120 ms, the
// longest Opus packet: 5760 frames at 48000 Hz and 960 at 8000 Hz.
class OpusDecoderBackend final : public Decoder {
public:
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
        // Checked before decoding, because the length of a packet is known only afterwards and the
        // decoder's state has moved on by then. pull asks for a packet only when 5760 frames fit.
        if (out.room() < maxFrames) return kUnspecifiedError;
        const int n = opus_decode_float(dec, data, opus_int32(size), pcm.get(), int(maxFrames), 0);
        if (n < 0) return kBadData;
        // With 312 frames to skip, a first packet of 960 passes on 648. With packets of 120, two
        // vanish whole and the third loses 72.
        const uint32_t skip = std::min(skipLeft, uint32_t(n));
        skipLeft -= skip;
        out.push(pcm.get() + size_t(skip) * channels, channels, uint32_t(n) - skip);
        return 0;
    }

    // The frames of a packet come out of its own decode call, so none are left to fetch here.
    OSStatus drain(PcmStage&) noexcept override { return 0; }

    OSStatus reset() noexcept override {
        // After a reset the stream begins anew, so its first frames are skipped again.
        skipLeft = preSkip;
        return dec && opus_decoder_ctl(dec, OPUS_RESET_STATE) == OPUS_OK ? 0 : kUnspecifiedError;
    }
    bool takesCookie() const noexcept override { return true; }

    OSStatus setCookie(const uint8_t* data, uint32_t size) noexcept override {
        // The upper half of the version byte must be 0, the channel count must be this stream's,
        // and mapping family 0 stands for mono or stereo.
        if (size < kOpusHeadSize || std::memcmp(data, "OpusHead", 8) != 0 || (data[8] & 0xF0) != 0 ||
            data[9] != channels || data[18] != 0)
            return kFormatNotSupported;
        // Converts from 48000 Hz to the decoder's rate: 312 becomes 156 at 24000 Hz. Counting
        // starts over, so a cookie set in mid-stream cuts frames from the packets that follow; set
        // it before the first one.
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

// Chosen in create by which side is PCM; two compressed sides are refused.
enum class Kind { pcm, encode, decode };

} // namespace

// ---- the converter -------------------------------------------------------------------------------

struct AudioConverter::Impl {
    // Decides which members exist: `queue` is allocated and `encoder` set for encode only,
    // `decoder` for decode only, and `aligned` for the two kinds whose callback delivers PCM.
    Kind kind = Kind::pcm;
    AudioStreamBasicDescription source{}, destination{};
    PcmStage stage;
    PacketQueue queue;
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<float[]> aligned; // callback PCM that is not float-aligned is copied here first
    uint32_t complexity = kSRCComplexityNormal;
    uint32_t quality = kConverterQualityHigh;
    // The end runs in stages: `ended` comes first and `finished` last. Between them an encoder
    // drains the rate converter and then the codec, a decoder the codec and then the rate
    // converter. Only reset sets them back.
    bool ended = false;     // the callback reported the end of input
    bool stageDone = false; // end of input: rate converter drained
    bool drained = false;   // end of input: codec drained
    bool finished = false;  // end of input: nothing more will come until reset
    bool busy = false;      // inside fill

    const AudioStreamBasicDescription& pcmSide() const noexcept { return kind == Kind::decode ? destination : source; }

    // Progress without new input; whether anything moved.
    bool step(OSStatus& status, uint32_t need) noexcept {
        // Encoding goes before rate conversion, so waiting frames leave the frame FIFO before new
        // ones are made.
        if (kind == Kind::encode) {
            Fifo& f = stage.frames();
            const uint32_t size = encoder->frameSize();
            const uint32_t ch = destination.channelsPerFrame;
            if (size) {
                // The reserve has to cover whatever one encode call adds to the queue. If it is
                // not free, nothing is encoded until fill has taken packets out.
                if (f.available() >= size && queue.hasRoom(8192, 64)) {
                    status = encoder->encode(f.head(), size, queue);
                    // The frame is consumed even if encoding failed, so the next fill does not
                    // meet the same frame again.
                    f.consumed(size);
                    return status == 0;
                }
            } else if (f.available() > 0) {
                // With one frame per packet, `need` is also the number of frames wanted; encoding
                // no more than that keeps the queue short.
                const uint32_t n = std::min({f.available(), kMaxChunk, std::max(need, 1u)});
                // One byte per sample and one packet per frame: 512 stereo frames need 1024 bytes
                // and 512 entries.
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
        // A decoder is drained first, as its last frames still have to pass the stage below.
        // Marking it before the call means it is drained once, even if that fails.
        if (kind == Kind::decode && !drained) {
            drained = true;
            status = decoder->drain(stage);
            return status == 0;
        }
        if (!stageDone) {
            // True means that more frames came out; fill then encodes or delivers them before it
            // returns here, so the frame FIFO has room for the next piece.
            if (stage.flush(status)) return true;
            if (status) return false;
            stageDone = true;
        }
        if (kind == Kind::encode) {
            Fifo& f = stage.frames();
            const uint32_t size = encoder->frameSize();
            if (size && f.available() > 0 && f.available() < size) { // pad the last frame with silence
                // 300 frames left of an AAC frame of 1024 get 724 frames of silence. Returning
                // true lets step encode the now complete frame before the codec is drained.
                const uint32_t pad = size - f.available();
                if (f.room() < pad) {
                    status = kUnspecifiedError;
                    return false;
                }
                std::memset(f.tail(), 0, size_t(pad) * f.channels * sizeof(float));
                f.produced(pad);
                return true;
            }
            // Comes after the padded frame, because a drained codec takes no more input.
            if (!drained) {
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
        // Stays 1 for packets of variable size: they are fetched one at a time, as the frames in
        // each are not known beforehand.
        uint32_t ask = 1;
        if (kind != Kind::decode) {
            uint32_t want = need;
            if (kind == Kind::encode) {
                const uint32_t size = encoder->frameSize();
                const uint32_t have = stage.frames().available();
                // Asks only for what is missing from the next codec frame: with 300 of 1024
                // present, 724.
                want = size ? size - std::min(have, size) : need;
            }
            // Converted to the source's rate and rounded up: 724 frames at 48000 Hz need 666 at
            // 44100 Hz. The filter may hold some back; fill then simply pulls again.
            const double frames = std::ceil(double(std::max(want, 1u)) / stage.ratio());
            ask = uint32_t(std::min(frames, double(std::min(room, kMaxChunk))));
        } else if (src.bytesPerPacket) {
            // The same in whole packets: 100 wanted frames of IMA4 at equal rates make two packets
            // of 64. `fit` caps the request at what the raw FIFO can hold once decoded.
            const double frames = std::ceil(double(std::max(need, 1u)) / stage.ratio());
            const uint32_t fit = std::min(room, kMaxChunk) / src.framesPerPacket;
            ask = uint32_t(std::min(std::ceil(frames / src.framesPerPacket), double(fit)));
        } else if (room < kMaxDecodedFrames) {
            ask = 0;
        }
        if (ask == 0) return kUnspecifiedError; // cannot happen while output drains the FIFOs

        AudioBufferList list{};
        list.numberBuffers = 1;
        list.buffers[0].numberChannels = src.channelsPerFrame;
        AudioStreamPacketDescription* descriptions = nullptr;
        const bool variable = src.bytesPerPacket == 0;
        // In: how much is asked for; out: how much the callback gave.
        uint32_t given = ask;
        const OSStatus st = input(owner, &given, &list, variable ? &descriptions : nullptr, context);
        // The callback's own error goes back through fill unchanged. `ended` is not set, so a
        // later fill calls it again.
        if (st) return st;
        // Success with nothing given is the end of input, and the callback is not called again
        // before a reset.
        if (given == 0) {
            ended = true;
            return 0;
        }
        const AudioBuffer& b = list.buffers[0];
        if (given > ask || list.numberBuffers != 1 || !b.data || b.numberChannels != src.channelsPerFrame)
            return kInvalidInputSize;
        const uint8_t* data = static_cast<const uint8_t*>(b.data);

        if (kind != Kind::decode) {
            // Multiplied in 64 bits so that the product cannot wrap around and match by accident.
            if (uint64_t(b.dataByteSize) != uint64_t(given) * src.bytesPerFrame) return kInvalidInputSize;
            const float* frames = reinterpret_cast<const float*>(data);
            // The copy fits: `given` is at most `ask`, `ask` at most kMaxChunk, and `aligned` has
            // that many frames in the source's channel count.
            if (reinterpret_cast<uintptr_t>(data) % alignof(float)) {
                std::memcpy(aligned.get(), data, b.dataByteSize);
                frames = aligned.get();
            }
            stage.push(frames, src.channelsPerFrame, given);
            return 0;
        }
        if (!variable) {
            if (uint64_t(b.dataByteSize) != uint64_t(given) * src.bytesPerPacket) return kInvalidInputSize;
            return decoder->decode(data, b.dataByteSize, stage);
        }
        if (!descriptions) return kInvalidInputSize;
        // All descriptions are checked before the first packet is decoded, so a bad list leaves
        // the decoder's state unchanged. The sign is tested before the offset is cast to unsigned.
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

OSStatus getFormatProperty(uint32_t property, uint32_t specifierSize, const void* specifier, uint32_t* size,
                           void* data) noexcept {
    // `size` goes both ways: the space offered on entry, the bytes written on return.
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
        // PCM counts as absent because it needs no codec. `codec` is read only after codecOf has
        // set it.
        const bool present = codecOf(format, codec) && codec != Codec::pcm &&
                             (encoders ? hasEncoder(codec) : hasDecoder(codec));
        // An absent codec is reported as success with size 0. This precedes the check of `data`,
        // so a caller may pass null there and still learn that nothing was found.
        if (!present) {
            *size = 0;
            return 0;
        }
        if (!data) return kParamError;
        if (*size < sizeof(ClassDescription)) return kBadPropertySize;
        const ClassDescription entry{encoders ? kEncoderComponent : kDecoderComponent, format,
                                     codec == Codec::opus ? kManufacturerLibopus : kManufacturerLibavcodec};
        std::memcpy(data, &entry, sizeof entry);
        *size = sizeof entry;
        return 0;
    }
    case kFormatPropertyFormatInfo: {
        if (!data) return kParamError;
        if (*size != sizeof(AudioStreamBasicDescription)) return kBadPropertySize;
        AudioStreamBasicDescription d;
        // Copied out and back with memcpy, so `data` needs no particular alignment, and it stays
        // unchanged when the description is refused.
        std::memcpy(&d, data, sizeof d);
        if (const OSStatus st = completeDescription(d)) return st;
        std::memcpy(data, &d, sizeof d);
        return 0;
    }
    default: return kPropertyNotSupported;
    }
}

AudioConverter::AudioConverter(std::unique_ptr<Impl> state) noexcept : impl(std::move(state)) {}
// Defined here because unique_ptr can delete Impl only where that type is complete.
AudioConverter::~AudioConverter() = default;

OSStatus AudioConverter::create(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination,
                                std::unique_ptr<AudioConverter>& converter) noexcept {
    // Cleared first, so the caller holds null after every failure.
    converter.reset();
    quietLibav();
    AudioStreamBasicDescription src = source, dst = destination;
    if (const OSStatus st = completeDescription(src)) return st;
    if (const OSStatus st = completeDescription(dst)) return st;
    // The results can be ignored: completeDescription has already refused unknown formats.
    Codec from = Codec::pcm, to = Codec::pcm;
    codecOf(src.formatID, from);
    codecOf(dst.formatID, to);
    Kind kind;
    if (from == Codec::pcm && to == Codec::pcm) kind = Kind::pcm;
    else if (from == Codec::pcm) kind = Kind::encode;
    else if (to == Codec::pcm) kind = Kind::decode;
    else return kFormatNotSupported;
    if ((kind == Kind::encode && !hasEncoder(to)) || (kind == Kind::decode && !hasDecoder(from)))
        return kFormatNotSupported;

    std::unique_ptr<Impl> s(new (std::nothrow) Impl);
    if (!s) return kMemFullError;
    s->kind = kind;
    s->source = src;
    s->destination = dst;
    const AudioStreamBasicDescription& codecSide = kind == Kind::encode ? dst : src;
    OSStatus st = 0;
    // The backends and `aligned` are made with the throwing new; this function is noexcept, so an
    // exception must not leave it.
    try {
        switch (kind) {
        case Kind::pcm:
            st = s->stage.open(uint32_t(src.sampleRate), uint32_t(dst.sampleRate), dst.channelsPerFrame, false);
            break;
        case Kind::encode:
            // The stage converts to the codec's rate and channels before encoding, and it scrubs,
            // since a NaN would stay in the codec's state.
            st = s->stage.open(uint32_t(src.sampleRate), uint32_t(dst.sampleRate), dst.channelsPerFrame, true);
            if (!st && !s->queue.allocate()) st = kMemFullError;
            if (!st) {
                if (to == Codec::opus) s->encoder.reset(new OpusEncoderBackend(codecSide));
                else s->encoder.reset(new LibavEncoder(to, codecSide));
                st = s->encoder->open();
            }
            break;
        case Kind::decode:
            // Here the stage sits behind the codec, so its input rate is that of the compressed
            // stream.
            st = s->stage.open(uint32_t(src.sampleRate), uint32_t(dst.sampleRate), dst.channelsPerFrame, false);
            if (!st) {
                if (from == Codec::opus) s->decoder.reset(new OpusDecoderBackend(codecSide));
                else s->decoder.reset(new LibavDecoder(from, codecSide));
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

OSStatus AudioConverter::fill(AudioConverterInputProc input, void* context, uint32_t* packets, AudioBufferList* output,
                              AudioStreamPacketDescription* descriptions) noexcept {
    if (!packets) return kParamError;
    // The count is taken and then cleared before the other checks, so a refused call reports 0
    // packets.
    const uint32_t wanted = *packets;
    *packets = 0;
    if (!output || output->numberBuffers != 1) return kParamError;
    AudioBuffer& buffer = output->buffers[0];
    // dataByteSize is the buffer's capacity on entry and the bytes written on return.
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
    // From here on there is no early return: the loop is left by break, so the flag is cleared
    // again at the end.
    s.busy = true;

    uint8_t* out = static_cast<uint8_t*>(buffer.data);
    uint32_t produced = 0, bytes = 0;
    bool full = false;
    OSStatus status = 0;
    // Each turn first delivers what is ready, then tries to move data already inside, then drains
    // if the input has ended, and calls the input callback only when none of that helped. So no
    // more input is taken than needed.
    for (;;) {
        if (s.kind == Kind::encode) {
            while (produced < wanted && s.queue.count()) {
                const uint32_t size = s.queue.frontSize();
                // The packet stays at the front of the queue for the next call.
                if (size > room - bytes) {
                    full = true;
                    break;
                }
                std::memcpy(out + bytes, s.queue.front(), size);
                // Offsets count from the start of the caller's buffer; 0 means that the packet has
                // the format's usual number of frames.
                if (variable) descriptions[produced] = AudioStreamPacketDescription{int64_t(bytes), 0, size};
                bytes += size;
                ++produced;
                s.queue.pop();
            }
        } else {
            Fifo& f = s.stage.frames();
            // In whole frames: a buffer of 1000 bytes holds 125 frames of stereo float.
            const uint32_t capacity = std::min(wanted, room / dst.bytesPerFrame);
            const uint32_t n = std::min(f.available(), capacity - produced);
            std::memcpy(out + bytes, f.head(), size_t(n) * dst.bytesPerFrame);
            f.consumed(n);
            produced += n;
            bytes += n * dst.bytesPerFrame;
            // A buffer smaller than the request ends the call as well, with fewer frames and no
            // error.
            full = produced == capacity;
        }
        if (produced == wanted || full) break;
        if (s.step(status, wanted - produced)) continue;
        // After the end every further call comes through here and returns success with 0 packets,
        // until reset.
        if (status || s.finished) break;
        if (s.ended) {
            if (s.finish(status)) continue;
            if (status) break;
            s.finished = true;
            continue; // emit what the drain left, then stop
        }
        status = s.pull(this, input, context, wanted - produced);
        if (status) break;
    }
    if (status == 0 && produced == 0 && full) status = kInvalidOutputSize; // the next packet does not fit
    // Set after errors too: packets delivered before the failure are in the buffer and count.
    buffer.dataByteSize = bytes;
    *packets = produced;
    s.busy = false;
    return status;
}

OSStatus AudioConverter::reset() noexcept {
    Impl& s = *impl;
    if (s.busy) return kUnspecifiedError;
    s.queue.clear();
    s.ended = s.stageDone = s.drained = s.finished = false;
    // Stage and codec are both reset even if the first one fails; the stage's error is the one
    // returned then.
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
        // Called for the size it stores in `n`; the pointer is not needed here.
        s.encoder->cookie(n);
        break;
    case kConverterDecompressionMagicCookie:
        if (!s.decoder || !s.decoder->takesCookie()) return kPropertyNotSupported;
        // Write-only: getProperty has no case for it, so the size is 0.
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
    // Fixed-size values need an exact size; a larger buffer is refused too, unlike for the cookie
    // below.
    auto give = [&](const void* value, uint32_t n) -> OSStatus {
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
    // These are the completed descriptions, so a caller can read what its zero fields were filled
    // with.
    case kConverterCurrentOutputStreamDescription: return give(&s.destination, sizeof s.destination);
    case kConverterCurrentInputStreamDescription: return give(&s.source, sizeof s.source);
    case kConverterCompressionMagicCookie: {
        if (!s.encoder) return kPropertyNotSupported;
        uint32_t n = 0;
        const uint8_t* cookie = s.encoder->cookie(n);
        // A buffer larger than the cookie is fine, and the true length is returned. An encoder
        // without a cookie succeeds with size 0.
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
    // Refused from inside the input callback, because a change here may replace the rate converter
    // or codec context that fill is working with.
    if (s.busy) return kUnspecifiedError;
    if (!data) return kParamError;
    uint32_t value = 0;
    const bool word = property == kConverterEncodeBitRate || property == kConverterSampleRateConverterComplexity ||
                      property == kConverterSampleRateConverterQuality;
    // The size of word properties is checked before the converter's kind, so a wrong size is
    // reported even where the property is not supported.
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
        if (value != kSRCComplexityLinear && value != kSRCComplexityNormal && value != kSRCComplexityMastering &&
            value != kSRCComplexityMinimumPhase)
            return kParamError;
        s.complexity = value;
        // Drops the filter state even if the value is the same as before, so set this before
        // feeding audio.
        s.stage.configure(s.complexity, s.quality);
        return 0;
    case kConverterSampleRateConverterQuality:
        // Values between the named steps are allowed and read back as given; ready chooses the
        // recipe for them.
        if (value > kConverterQualityMax) return kParamError;
        s.quality = value;
        s.stage.configure(s.complexity, s.quality);
        return 0;
    default: return kPropertyNotSupported;
    }
}

} // namespace audition
