/*
 * Runs stereo float audio block by block through the encode and decode round trip of one catalogue
 * row, with a fixed delay. Loop::prepare opens the converters and calibrates the delay; process
 * then handles each host block. Data is pulled: pump stages the input and fills from the decoder,
 * whose callback (encoded or mp3PCM) fills from the encoder, whose callback (source) hands out the
 * staged frames. When those run out, kWaitForPCM travels back up and ends the block. Decoded
 * frames go to a sink, a measurement during calibration and a FIFO afterwards. Linear PCM rows at
 * the host rate skip all this and are only quantized.
 */
#include "audition/Loop.h"

#include "audition/Catalogue.h"
#include "audition/MP3Audition.h"
#include "audition/Quantize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace audition {
namespace {

constexpr uint32_t kFrameBytes = 8; // interleaved stereo f32
constexpr uint32_t kBlockBytes = Loop::kBlock * kFrameBytes;
// Checked before the cookie buffer is allocated, so a wrong size cannot ask for a huge block.
constexpr uint32_t kMaxCookie = 65536;
// A decoded sample beyond this, about 36 dB over full scale, makes pump fail the block instead of
// passing it to the output.
constexpr float kMaxSample = 64.0f;

// x if it is a normal number, else 0 (NaN, infinities, subnormals and zero): by the exponent
// bits, which the compiler vectorises.
inline float normalOrZero(float x) noexcept {
    // An exponent field of 0 means zero or subnormal, all ones means infinity or NaN. 1.0f is
    // 0x3F800000, so its field is neither and it passes; -0.0f comes back as +0.0f.
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t exponent = bits & 0x7F800000u;
    return exponent != 0 && exponent != 0x7F800000u ? x : 0.0f;
}

// Families that open() runs in mono at 8000 Hz whatever the host rate.
bool eightKilohertz(uint32_t format) noexcept {
    return format == kFormatULaw || format == kFormatALaw || format == fourCC("ilbc");
}

// The converter takes plain function pointers, so these three forward to the Loop that pump,
// encoded and mp3PCM pass as context.
OSStatus encodedProc(AudioConverter*, uint32_t* packets, AudioBufferList* data,
                     AudioStreamPacketDescription** descriptions, void* context) {
    return static_cast<Loop*>(context)->encoded(packets, data, descriptions);
}
OSStatus sourceProc(AudioConverter*, uint32_t* packets, AudioBufferList* data,
                    AudioStreamPacketDescription** descriptions, void* context) {
    return static_cast<Loop*>(context)->source(packets, data, descriptions);
}
OSStatus mp3Proc(AudioConverter*, uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription** descriptions,
                 void* context) {
    return static_cast<Loop*>(context)->mp3PCM(packets, data, descriptions);
}

// For a buffer given to fill(), `bytes` is the room available; for one returned from a callback,
// it is the number of bytes supplied.
void oneBuffer(AudioBufferList& list, uint32_t channels, uint32_t bytes, void* data) noexcept {
    list.numberBuffers = 1;
    list.buffers[0].numberChannels = channels;
    list.buffers[0].dataByteSize = bytes;
    list.buffers[0].data = data;
}

// Calibration sink: energy and energy moment of the returned frames, by output position.
struct Measure {
    double energy = 0.0;
    double moment = 0.0;
    // Frames pumped before the current block: calibrate adds a block only after its pump returns,
    // so the limit in measureSink does not count the block in progress.
    uint64_t fed = 0;
    uint64_t produced = 0;
    uint32_t rate = 0;
};

bool measureSink(Loop&, const float* frames, uint32_t count, void* context) {
    Measure& m = *static_cast<Measure*>(context);
    for (uint32_t j = 0; j < count; ++j) {
        const float l = frames[2 * j], r = frames[2 * j + 1];
        const double p = double(l * l + r * r);
        m.energy += p;
        // Weighting by absolute output position lets calibrate divide moment by energy to find the
        // frame where the returned burst is centred.
        m.moment += double(m.produced + j) * p;
    }
    m.produced += count;
    // A codec that returns far more than it was given is broken.
    return m.produced <= m.fed + m.rate / 4 + 256;
}

bool fifoSink(Loop& loop, const float* frames, uint32_t count, void*) {
    // Refused before anything is written, so unread frames are never overwritten.
    if (uint64_t(loop.fifoCount) + count > loop.fifoCapacity) return false;
    // First free slot, wrapped: with capacity 19296, read position 19000 and 3000 frames held,
    // writing starts at 22000 - 19296 = 2704.
    uint32_t at = (loop.fifoRead + loop.fifoCount) % loop.fifoCapacity;
    for (uint32_t j = 0; j < count; ++j) {
        loop.fifo[2 * size_t(at)] = frames[2 * j];
        loop.fifo[2 * size_t(at) + 1] = frames[2 * j + 1];
        if (++at == loop.fifoCapacity) at = 0;
    }
    loop.fifoCount += count;
    return true;
}

} // namespace

Loop::Loop(int row, unsigned hostRate) noexcept : index(row), rate(hostRate) {}

Loop::~Loop() {
    decoder.reset();
    encoder.reset();
    fifo.reset();
    mp3.reset();
}

AudioStreamBasicDescription Loop::hostFormat(double hostRate) noexcept {
    AudioStreamBasicDescription f{};
    f.sampleRate = hostRate;
    f.formatID = kFormatLinearPCM;
    f.formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked;
    f.bytesPerPacket = kFrameBytes;
    f.framesPerPacket = 1;
    f.bytesPerFrame = kFrameBytes;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 32;
    return f;
}

// Returns a loop ready for process, or nullptr if the row, the rate, a codec or the calibration
// fails. Row 0 has no loop. open must come first because calibrate runs real audio through the
// converters; quantize-only rows have none and need no calibration.
std::unique_ptr<Loop> Loop::prepare(int index, unsigned rate) {
    if (index <= 0 || index > kLastIndex || !usableAt(index, rate) || rate < 8000 || rate > 192000) return nullptr;
    auto loop = std::make_unique<Loop>(index, rate);
    if (!loop->open()) return nullptr;
    if (!loop->quantizeOnly && !loop->calibrate()) return nullptr;
    return loop;
}

bool Loop::open() {
    const Profile& row = profiles[size_t(index)];
    const AudioStreamBasicDescription host = hostFormat(rate);
    const bool narrow = eightKilohertz(row.format);
    // Multiples of 48000 use 48000 and other rates 44100, so 96000 gives 48000 while 88200 and
    // 32000 give 44100. The 8 kHz families and Opus override this below.
    uint32_t codecRate = rate % 48000 == 0 ? 48000 : 44100;
    if (narrow) codecRate = 8000;
    if (row.format == kFormatOpus) codecRate = 48000;
    const uint32_t channels = narrow ? 1 : 2;

    if (row.format == kFormatLinearPCM) {
        if (row.rate == rate) {
            quantizeOnly = true;
            return true;
        }
        // The row's rate is below the host's here, so the encoder only converts down and the
        // decoder back up; encoded() applies the bit depth in between.
        codecFormat = hostFormat(row.rate);
        if (AudioConverter::create(host, codecFormat, encoder) != 0) return false;
        if (AudioConverter::create(codecFormat, host, decoder) != 0) return false;
        return configureSRC();
    }

    if (row.format == fourCC(".mp3")) {
        codecFormat = hostFormat(codecRate);
        mp3 = std::make_unique<MP3Audition>(codecRate, row.kbps);
        if (!mp3->reset()) return false;
        if (AudioConverter::create(host, codecFormat, encoder) != 0) return false;
        if (AudioConverter::create(codecFormat, host, decoder) != 0) return false;
        return codecRate == rate || configureSRC();
    }

    codecFormat = AudioStreamBasicDescription{};
    codecFormat.sampleRate = codecRate;
    codecFormat.formatID = row.format;
    codecFormat.channelsPerFrame = channels;
    if (row.format == kFormatOpus) codecFormat.framesPerPacket = 960;
    uint32_t size = sizeof codecFormat;
    if (getFormatProperty(kFormatPropertyFormatInfo, 0, nullptr, &size, &codecFormat) != 0) return false;
    if (AudioConverter::create(host, codecFormat, encoder) != 0) return false;
    if (row.kbps != 0) {
        // The encoder may clamp the rate, so it is read back and must match exactly: a 256 kbps
        // row needs 256000, or the row would be heard at a quality other than its label.
        const uint32_t wanted = row.kbps * 1000;
        if (encoder->setProperty(kConverterEncodeBitRate, sizeof wanted, &wanted) != 0) return false;
        uint32_t used = 0;
        size = sizeof used;
        if (encoder->getProperty(kConverterEncodeBitRate, &size, &used) != 0 || size != sizeof used || used != wanted)
            return false;
    }
    AudioStreamBasicDescription current{};
    size = sizeof current;
    if (encoder->getProperty(kConverterCurrentOutputStreamDescription, &size, &current) != 0 || size != sizeof current)
        return false;
    if (current.formatID != codecFormat.formatID || current.channelsPerFrame != codecFormat.channelsPerFrame)
        return false;
    // The decoder is built from the description the encoder reports, so both sides agree on packet
    // and frame sizes.
    codecFormat = current;
    if (AudioConverter::create(codecFormat, host, decoder) != 0) return false;
    if (narrow && rate != 8000 && !configureSRC()) return false;

    // Read after the bit rate is set, since a new rate restarts the AAC encoder. No cookie is
    // normal, as with G.711, and leaves the decoder as created; otherwise the decoder must accept
    // the encoder's configuration.
    uint32_t cookieSize = 0;
    if (encoder->getPropertyInfo(kConverterCompressionMagicCookie, &cookieSize, nullptr) != 0 || cookieSize == 0)
        return true;
    if (cookieSize > kMaxCookie) return false;
    std::vector<uint8_t> cookie(cookieSize);
    if (encoder->getProperty(kConverterCompressionMagicCookie, &cookieSize, cookie.data()) != 0) return false;
    return decoder->setProperty(kConverterDecompressionMagicCookie, cookieSize, cookie.data()) == 0;
}

// Needs both converters to exist, and belongs before any audio because either setting restarts the
// rate converter. Minimum phase delays the sound less than linear phase does.
bool Loop::configureSRC() noexcept {
    const uint32_t complexity = kSRCComplexityMinimumPhase;
    const uint32_t quality = kConverterQualityMedium;
    for (AudioConverter* c : {encoder.get(), decoder.get()}) {
        if (!c) return false;
        if (c->setProperty(kConverterSampleRateConverterComplexity, sizeof complexity, &complexity) != 0) return false;
        if (c->setProperty(kConverterSampleRateConverterQuality, sizeof quality, &quality) != 0) return false;
    }
    return true;
}

// Pushes one block through the whole chain and gives whatever comes out to `sink`, which may be
// nothing while a codec packet is still filling. False means the block failed; up to kBlock frames
// are accepted.
bool Loop::pump(const float* in, uint32_t frames, Sink sink, void* context) noexcept {
    if (frames > kBlock) return false;
    // One bad sample from upstream is heard as silence by every row alike: the codec encoders
    // would silence it anyway, but the rate converters and the MP3 encoder would carry it into
    // the decoded-sample check and fail the job for good. Subnormals go too: inaudible, and slow
    // in every filter they reach.
    if (codecFormat.channelsPerFrame == 1) {
        // Both channels get the mean, so the encoder's own (L + R) / 2 leaves it unchanged: 0.6
        // and 0.2 give 0.4 twice, then 0.4.
        for (uint32_t i = 0; i < frames; ++i) {
            // Halved before the sum, which cannot overflow then; the same value otherwise.
            const float m = normalOrZero(in[2 * i]) * 0.5f + normalOrZero(in[2 * i + 1]) * 0.5f;
            staging[2 * i] = m;
            staging[2 * i + 1] = m;
        }
    } else {
        for (uint32_t i = 0; i < 2 * frames; ++i) staging[i] = normalOrZero(in[i]);
    }
    consumed = 0;
    staged = frames;

    bool finished = false;
    for (uint32_t pass = 0; pass < kMaxPasses && !finished; ++pass) {
        AudioBufferList out;
        oneBuffer(out, 2, kBlockBytes, decodedBlock);
        uint32_t count = kBlock;
        const OSStatus status = decoder->fill(mp3 ? mp3Proc : encodedProc, this, &count, &out, nullptr);
        // kWaitForPCM is the normal end of a block, and fill still counts the frames it made
        // before the input ran out, so they are checked and delivered below.
        if (status != 0 && status != kWaitForPCM) return false;
        if (count > kBlock || uint64_t(count) * kFrameBytes > out.buffers[0].dataByteSize) return false;
        if (count == 0) {
            finished = true;
            break;
        }
        for (uint32_t i = 0; i < 2 * count; ++i) {
            const float x = decodedBlock[i];
            if (!std::isfinite(x) || x > kMaxSample || x < -kMaxSample) return false;
        }
        if (!sink(*this, decodedBlock, count, context)) return false;
        if (status == kWaitForPCM) finished = true;
    }
    // Running out of passes is a failure, and so is input left over, because the next block would
    // overwrite it in staging.
    return finished && consumed == staged;
}

// Decoder callback for all rows but MP3: encodes the next packets from staged input. The packets
// and their description live in members because the decoder reads them after this returns.
OSStatus Loop::encoded(uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription** descriptions) noexcept {
    const bool pcm = codecFormat.formatID == kFormatLinearPCM;
    const uint32_t fixed = codecFormat.bytesPerPacket;
    const uint32_t wanted = *packets;
    *packets = 0;
    packet = AudioStreamPacketDescription{};

    AudioBufferList out;
    if (pcm) oneBuffer(out, 2, kBlockBytes, pcmBlock);
    else oneBuffer(out, codecFormat.channelsPerFrame, kPacketBytes, packetBuffer);
    // Fixed-size packets go in batches, limited by the buffer and by kBlock. Others go one at a
    // time, as `packet` holds a single description.
    uint32_t n = fixed ? std::min(kPacketBytes / fixed, kBlock) : 1u;
    n = std::min(n, wanted);
    const OSStatus status = encoder->fill(sourceProc, this, &n, &out, fixed ? nullptr : &packet);
    if (status != 0 && status != kWaitForPCM) return status;
    const uint32_t bytes = out.buffers[0].dataByteSize;
    // Wait is reported only when no packet was made. Packets that arrive together with kWaitForPCM
    // are returned with status 0, since fill ignores what a callback hands over with a non-zero
    // status; the next call then reports the wait.
    if (n == 0) return kWaitForPCM;
    if (bytes == 0 || bytes > kPacketBytes) return kParamError;
    if (pcm) {
        if (n > kBlock || bytes != n * kFrameBytes) return kParamError;
        // The word length is reduced at the row's own rate, before the decoder converts back to
        // the host rate.
        quantize(pcmBlock, pcmBlock, size_t(n) * 2, profiles[size_t(index)].bits);
    }
    if (!fixed) {
        if (!descriptions || packet.dataByteSize == 0 || packet.startOffset < 0 ||
            uint64_t(packet.startOffset) + packet.dataByteSize > bytes)
            return kParamError;
        *descriptions = &packet;
    } else if (descriptions) {
        *descriptions = nullptr; // fixed-size packets carry no description
    }
    data->numberBuffers = 1;
    data->buffers[0].numberChannels = out.buffers[0].numberChannels;
    data->buffers[0].dataByteSize = bytes;
    data->buffers[0].data = out.buffers[0].data;
    *packets = n;
    return 0;
}

// Encoder callback: hands out staged frames in order. With 512 staged and 400 consumed, a request
// for 256 gets 112 and the next one waits.
OSStatus Loop::source(uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription** descriptions) noexcept {
    if (descriptions) *descriptions = nullptr;
    const uint32_t n = std::min(*packets, staged - consumed);
    *packets = 0;
    // Status 0 with no packets would mean end of input: the converter would flush and then produce
    // nothing until reset.
    if (n == 0) return kWaitForPCM;
    std::memcpy(feed, staging + 2 * size_t(consumed), size_t(n) * kFrameBytes);
    oneBuffer(*data, 2, n * kFrameBytes, feed);
    consumed += n;
    *packets = n;
    return 0;
}

// Decoder callback for MP3 rows. The encoder only brings PCM to the MP3 rate here, and MP3Audition
// does the coding. Frames it has ready are pulled first; a new block is pushed only when a pull
// yields none.
OSStatus Loop::mp3PCM(uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription** descriptions) noexcept {
    const uint32_t wanted = *packets;
    *packets = 0;
    if (descriptions) *descriptions = nullptr;
    if (wanted == 0) return 0;
    for (;;) {
        float* frames = nullptr;
        unsigned k = wanted;
        if (!mp3->pull(frames, k)) return kParamError;
        if (k > 0) {
            oneBuffer(*data, 2, k * kFrameBytes, frames);
            *packets = k;
            return 0;
        }
        AudioBufferList out;
        oneBuffer(out, 2, kBlockBytes, pcmBlock);
        uint32_t count = kBlock;
        const OSStatus status = encoder->fill(sourceProc, this, &count, &out, nullptr);
        if (status != 0 && status != kWaitForPCM) return status;
        if (count == 0) return kWaitForPCM;
        if (count > kBlock || out.buffers[0].dataByteSize != count * kFrameBytes) return kParamError;
        if (!mp3->push(pcmBlock, count)) return kParamError;
    }
}

bool Loop::resetConverters() noexcept {
    if (!decoder || decoder->reset() != 0) return false;
    if (!encoder || encoder->reset() != 0) return false;
    return !mp3 || mp3->reset();
}

// Starts the FIFO with `prefill` silent frames, which cover the codec's delay. Only these need
// clearing, since later slots are written by fifoSink before they are read.
void Loop::primeFifo() noexcept {
    fifoRead = 0;
    fifoCount = prefill;
    std::memset(fifo.get(), 0, size_t(prefill) * kFrameBytes);
    restartRequested = false;
}

// Sends a short burst through the chain to measure its delay and sizes the FIFO from the result.
// At 48000 Hz the burst is centred on frame 3000, reaches 480 frames either side, and at least
// 24000 frames are fed.
bool Loop::calibrate() {
    const uint32_t r = rate;
    if (r <= 1) return false;
    const int64_t lead = r / 16, half = r / 100;
    Measure m;
    m.rate = r;
    uint64_t maxBacklog = 0;
    alignas(16) float block[2 * kBlock];
    do {
        for (uint32_t i = 0; i < kBlock; ++i) {
            const int64_t t = int64_t(m.fed) + i - lead;
            float v = 0.0f;
            if (t > -half && t < half)
                v = float(std::sin(double(t) * 5780.53048260522 / double(r)) * 0.19 *
                          (1.0 + std::cos(M_PI * double(t) / double(half))));
            block[2 * i] = v;
            block[2 * i + 1] = v;
        }
        if (!pump(block, kBlock, measureSink, &m)) return false;
        m.fed += kBlock;
        // Largest shortfall of output against input after any block; the test keeps the unsigned
        // subtraction from wrapping when output is ahead.
        if (m.fed > m.produced) maxBacklog = std::max(maxBacklog, m.fed - m.produced);
    } while (m.fed < r / 2);

    // Without enough returned energy the centre computed below would mean nothing.
    if (m.energy < 0.01 || maxBacklog > r / 4) return false;
    // Covers the worst shortfall seen plus a margin: at 48000 Hz with a backlog of 2048, 480 +
    // 2048 + 512 = 3040 frames.
    prefill = uint32_t(r / 100 + maxBacklog + 512);
    // Burst centre out, minus centre in, plus the silence queued ahead: a centre at 5000 with lead
    // 3000 and prefill 3040 gives 5040 frames.
    latency = m.moment / m.energy + double(prefill) - double(lead);
    if (!std::isfinite(latency) || latency < 0.0 || latency > 0.4 * r) return false;
    fifoCapacity = r / 3 + prefill + 256;
    fifo.reset(new float[2 * size_t(fifoCapacity)]);
    primeFifo();
    // Clears the test burst from codec and filter state so it is not heard in the first real
    // block.
    return resetConverters();
}

// Gives exactly `frames` frames for `frames` taken in. On the codec path the input is copied by
// pump before `out` is written, and `out` is untouched on failure.
bool Loop::process(const float* in, unsigned frames, float* out) noexcept {
    if (quantizeOnly) {
        quantize(in, out, size_t(frames) * 2, profiles[size_t(index)].bits);
        return true;
    }
    if (frames > kBlock || !fifo) return false;
    // The FIFO is refilled with the same prefill and the converters are cleared, so earlier audio
    // is dropped and the calibrated latency still holds.
    if (restartRequested) {
        primeFifo();
        if (!resetConverters()) return false;
    }
    if (!pump(in, frames, fifoSink, nullptr)) return false;
    // An underrun fails the call before any frame is read, so no partial block is returned.
    if (fifoCount < frames) return false;
    for (unsigned i = 0; i < frames; ++i) {
        out[2 * i] = fifo[2 * size_t(fifoRead)];
        out[2 * i + 1] = fifo[2 * size_t(fifoRead) + 1];
        if (++fifoRead == fifoCapacity) fifoRead = 0;
    }
    fifoCount -= frames;
    return true;
}

} // namespace audition
