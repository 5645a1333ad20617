/*
 * Feeds test signals through audition converters and measures what comes out. The whole-signal
 * functions wrap a vector in a feed struct, pass its address to fill as the callback context and
 * call fill until it succeeds with zero packets, which they take as the end. Chain nests two fills
 * instead: pump runs the decoder, whose callback runs the encoder, whose callback copies from the
 * staged frames, so the staging fields must be set before the first fill. The signal makers and
 * meters keep no state between calls and work on interleaved float frames.
 */
#include "audition/ConverterSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace convtest {

using namespace audition;

// A PCM packet is one frame, so bytes per packet and bytes per frame are both 4 * channels: 8 for
// stereo.
AudioStreamBasicDescription pcmFormat(double rate, uint32_t channels) {
    return AudioStreamBasicDescription{rate, kFormatLinearPCM, kFormatFlagIsFloat | kFormatFlagIsPacked, 4 * channels,
                                       1, 4 * channels, channels, 32, 0};
}

AudioStreamBasicDescription codecFormat(uint32_t format, double rate, uint32_t channels, uint32_t framesPerPacket) {
    AudioStreamBasicDescription d{rate, format, 0, 0, framesPerPacket, 0, channels, 0, 0};
    uint32_t size = sizeof d;
    // A refused query is reported through formatID 0, since the return type has no room for a
    // status.
    if (getFormatProperty(kFormatPropertyFormatInfo, 0, nullptr, &size, &d) != 0) d.formatID = 0;
    return d;
}

AudioStreamBasicDescription loopCodecFormat(uint32_t format, uint32_t hostRate) {
    const bool narrow = format == kFormatULaw || format == kFormatALaw;
    // Host rates that are multiples of 48000 map to 48000 and the rest to 44100: 96000 gives
    // 48000, while 88200 leaves a remainder and gives 44100.
    const double rate = narrow ? 8000.0 : format == kFormatOpus ? 48000.0 : hostRate % 48000 == 0 ? 48000.0 : 44100.0;
    return codecFormat(format, rate, narrow ? 1 : 2, format == kFormatOpus ? 960 : 0);
}

std::unique_ptr<AudioConverter> make(const AudioStreamBasicDescription& from, const AudioStreamBasicDescription& to) {
    std::unique_ptr<AudioConverter> c;
    // Failure becomes a null pointer, which callers must test before use.
    if (AudioConverter::create(from, to, c) != 0) c.reset();
    return c;
}

namespace {

struct PcmFeed {
    const float* data;
    size_t frames;
    uint32_t channels;
    size_t pos;
    uint32_t chunk;
};

// Points the converter straight into the caller's samples without copying, so the vector must
// outlive the run. Once the signal is used up, n is 0 with status 0, which means end of input
// rather than "wait".
OSStatus pcmInput(AudioConverter*, uint32_t* packets, AudioBufferList* list, AudioStreamPacketDescription**, void* ctx) {
    auto* f = static_cast<PcmFeed*>(ctx);
    const size_t n = std::min<size_t>({*packets, f->frames - f->pos, f->chunk});
    list->buffers[0].data = const_cast<float*>(f->data + f->pos * f->channels);
    list->buffers[0].dataByteSize = uint32_t(n * f->channels * sizeof(float));
    list->buffers[0].numberChannels = f->channels;
    *packets = uint32_t(n);
    f->pos += n;
    return 0;
}

struct PacketFeed {
    const Packets* in;
    uint32_t bytesPerPacket;
    size_t next;
    AudioStreamPacketDescription one;
};

// Fixed-size packets are handed over in runs, located by multiplication: 680 bytes at 68 each are
// 10 packets. With bytesPerPacket 0 the sizes vary, so packets go out singly, each found through
// its stored description.
OSStatus packetInput(AudioConverter*, uint32_t* packets, AudioBufferList* list, AudioStreamPacketDescription** d,
                     void* ctx) {
    auto* f = static_cast<PacketFeed*>(ctx);
    if (f->bytesPerPacket) {
        const size_t total = f->in->bytes.size() / f->bytesPerPacket;
        const size_t n = std::min<size_t>(*packets, total - f->next);
        list->buffers[0].data = const_cast<uint8_t*>(f->in->bytes.data() + f->next * f->bytesPerPacket);
        list->buffers[0].dataByteSize = uint32_t(n * f->bytesPerPacket);
        *packets = uint32_t(n);
        f->next += n;
        return 0;
    }
    if (f->next >= f->in->descriptions.size()) {
        *packets = 0;
        return 0;
    }
    const AudioStreamPacketDescription& p = f->in->descriptions[f->next++];
    list->buffers[0].data = const_cast<uint8_t*>(f->in->bytes.data() + p.startOffset);
    list->buffers[0].dataByteSize = p.dataByteSize;
    // The offset is 0 because the data pointer already sits at the packet. The description lives
    // in the feed, not on the stack, because the converter reads it after this callback returns.
    f->one = AudioStreamPacketDescription{0, 0, p.dataByteSize};
    *d = &f->one;
    *packets = 1;
    return 0;
}

} // namespace

OSStatus encodeAll(AudioConverter& encoder, const std::vector<float>& pcm, uint32_t channels, Packets& out,
                   uint32_t chunk) {
    PcmFeed feed{pcm.data(), pcm.size() / channels, channels, 0, chunk};
    AudioStreamBasicDescription format{};
    uint32_t formatSize = sizeof format;
    if (encoder.getProperty(kConverterCurrentOutputStreamDescription, &formatSize, &format) != 0) return -1;
    // Descriptions are kept just for variable sizes; decodeAll can split fixed-size packets by
    // arithmetic.
    const bool variable = format.bytesPerPacket == 0;
    std::vector<uint8_t> buffer(16384);
    std::vector<AudioStreamPacketDescription> descs(64);
    for (int guard = 0; guard < 1000000; ++guard) {
        // The list and n are rebuilt on each pass because fill replaces the capacities in them
        // with the amounts produced.
        AudioBufferList list{1, {{0, uint32_t(buffer.size()), buffer.data()}}};
        uint32_t n = 64;
        const OSStatus st = encoder.fill(pcmInput, &feed, &n, &list, descs.data());
        if (st) return st;
        if (n == 0) return 0;
        const size_t base = out.bytes.size();
        out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + list.buffers[0].dataByteSize);
        for (uint32_t i = 0; i < n && variable; ++i) {
            AudioStreamPacketDescription p = descs[i];
            // Offsets from fill count from the start of its own buffer. With 1000 bytes already
            // stored, a packet at 200 belongs at 1200.
            p.startOffset += int64_t(base);
            out.descriptions.push_back(p);
        }
    }
    // Running out of passes is an error, so a converter that keeps producing fails the test
    // instead of hanging it.
    return -1;
}

OSStatus decodeAll(AudioConverter& decoder, const Packets& in, uint32_t bytesPerPacket, std::vector<float>& pcm,
                   uint32_t channels) {
    PacketFeed feed{&in, bytesPerPacket, 0, {}};
    std::vector<float> buffer(1024 * channels);
    for (int guard = 0; guard < 1000000; ++guard) {
        AudioBufferList list{1, {{channels, uint32_t(buffer.size() * sizeof(float)), buffer.data()}}};
        uint32_t n = 1024;
        const OSStatus st = decoder.fill(packetInput, &feed, &n, &list, nullptr);
        if (st) return st;
        if (n == 0) return 0;
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + n * channels);
    }
    return -1;
}

OSStatus convertAll(AudioConverter& converter, const std::vector<float>& in, uint32_t inChannels,
                    std::vector<float>& out, uint32_t outChannels) {
    PcmFeed feed{in.data(), in.size() / inChannels, inChannels, 0, 4096};
    std::vector<float> buffer(1000 * outChannels);
    for (int guard = 0; guard < 1000000; ++guard) {
        AudioBufferList list{1, {{outChannels, uint32_t(buffer.size() * sizeof(float)), buffer.data()}}};
        uint32_t n = 1000;
        const OSStatus st = converter.fill(pcmInput, &feed, &n, &list, nullptr);
        if (st) return st;
        if (n == 0) return 0;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n * outChannels);
    }
    return -1;
}

OSStatus Chain::source(AudioConverter*, uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription**,
                       void* ctx) {
    auto* c = static_cast<Chain*>(ctx);
    const uint32_t n = std::min({*packets, c->stagedCount - c->consumed, uint32_t(c->feed.size() / 2)});
    *packets = n;
    // Answering 0 packets with status 0 would end the stream for good; the wait status lets a
    // later pump continue it.
    if (n == 0) return kWaitForPCM;
    std::memcpy(c->feed.data(), c->staged + size_t(c->consumed) * 2, size_t(n) * 8);
    data->buffers[0] = AudioBuffer{2, n * 8, c->feed.data()};
    c->consumed += n;
    return 0;
}

OSStatus Chain::encoded(AudioConverter*, uint32_t* packets, AudioBufferList* data, AudioStreamPacketDescription** d,
                        void* ctx) {
    auto* c = static_cast<Chain*>(ctx);
    const uint32_t wanted = *packets;
    *packets = 0;
    const uint32_t fixed = c->codecFormat.bytesPerPacket;
    // Fixed-size packets are limited by the buffer and by 256: 68-byte packets allow 16384 / 68 =
    // 240. Variable ones go singly, since there is one description to hold them.
    uint32_t n = fixed ? std::min<uint32_t>(uint32_t(c->packets.size()) / fixed, 256) : 1;
    n = std::min(n, wanted);
    AudioBufferList out{1, {{c->codecFormat.channelsPerFrame, uint32_t(c->packets.size()), c->packets.data()}}};
    const OSStatus st = c->enc.fill(source, c, &n, &out, fixed ? nullptr : &c->packet);
    // A wait that still yielded packets is passed on as success, so the decoder gets them now; the
    // next call meets the wait again.
    if (st != 0 && st != kWaitForPCM) return st;
    if (n == 0) return kWaitForPCM;
    data->buffers[0] = AudioBuffer{c->codecFormat.channelsPerFrame, out.buffers[0].dataByteSize, c->packets.data()};
    if (!fixed) *d = &c->packet;
    *packets = n;
    return 0;
}

OSStatus Chain::pump(const float* frames, uint32_t count, std::vector<float>& out) {
    staged = frames;
    stagedCount = count;
    consumed = 0;
    float block[256 * 2];
    for (int pass = 0; pass < 100000; ++pass) {
        AudioBufferList list{1, {{2, sizeof block, block}}};
        uint32_t n = 256;
        const OSStatus st = dec.fill(encoded, this, &n, &list, nullptr);
        if (st != 0 && st != kWaitForPCM) return st;
        out.insert(out.end(), block, block + n * 2);
        if (n == 0 || st == kWaitForPCM) break;
    }
    // Frames the encoder did not take would be lost when the next pump restages, so leftovers
    // count as failure.
    return consumed == stagedCount ? 0 : -1;
}

std::vector<float> stereoSine(double rate, size_t frames, double fl, double fr, float a) {
    std::vector<float> x(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        x[2 * i] = a * float(std::sin(2.0 * M_PI * fl * double(i) / rate));
        x[2 * i + 1] = a * float(std::sin(2.0 * M_PI * fr * double(i) / rate));
    }
    return x;
}

std::vector<float> noiseBurst(double rate, size_t frames, size_t from, size_t to, bool same, uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, 0.25f);
    std::vector<float> x(frames * 2, 0.0f);
    // Four cascaded one-pole low-passes at 1.5 kHz: most energy well below 3 kHz.
    const double k = 1.0 - std::exp(-2.0 * M_PI * 1500.0 / rate);
    double s[2][4] = {};
    // The loop ends at `to` and drops the decaying filter state, so the samples after the burst
    // are exactly zero.
    for (size_t i = from; i < to && i < frames; ++i) {
        float v[2] = {n(gen), 0.0f};
        v[1] = same ? v[0] : n(gen);
        for (int c = 0; c < 2; ++c) {
            double y = v[c];
            // Each stage's new state is the next stage's input, and the states carry over from
            // frame to frame.
            for (double& st : s[c]) y = st += k * (y - st);
            x[2 * i + c] = float(y * 2.0);
        }
    }
    return x;
}

double rms(const std::vector<float>& x, uint32_t channels, uint32_t channel, size_t from, size_t to) {
    const size_t frames = x.size() / channels;
    to = std::min(to, frames);
    if (from >= to) return 0.0;
    double e = 0.0;
    for (size_t i = from; i < to; ++i) e += double(x[i * channels + channel]) * x[i * channels + channel];
    return std::sqrt(e / double(to - from));
}

double frequency(const std::vector<float>& x, uint32_t channels, uint32_t channel, size_t from, size_t to, double rate) {
    const size_t frames = x.size() / channels;
    to = std::min(to, frames);
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = x[(i - 1) * channels + channel], b = x[i * channels + channel];
        if (a < 0.0 && b >= 0.0) {
            // The crossing is placed between samples by a straight line: a = -0.1 and b = 0.3 put
            // it 0.25 frame after i - 1.
            const double t = double(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2) return 0.0;
    // count crossings enclose count - 1 periods, which is why fewer than two give 0.
    return double(count - 1) * rate / (last - first);
}

double toneAmplitude(const std::vector<float>& x, uint32_t channels, uint32_t channel, size_t from, size_t to,
                     double rate, double hz) {
    const size_t frames = x.size() / channels;
    to = std::min(to, frames);
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        const double ph = 2.0 * M_PI * hz * double(i) / rate;
        re += x[i * channels + channel] * std::cos(ph);
        im += x[i * channels + channel] * std::sin(ph);
    }
    // A sine of amplitude A sums to about A * N / 2 against its own phase, hence the factor 2;
    // hypot makes the result independent of phase. The range must hold at least one frame.
    return 2.0 * std::hypot(re, im) / double(to - from);
}

} // namespace convtest
