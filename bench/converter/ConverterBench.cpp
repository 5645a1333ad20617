// Encode + decode of ten seconds of stereo audio at 48000 Hz, per codec family at its highest
// and lowest catalogue bit rate: through our converter layer, and through the ffmpeg command-line
// tool with the same codec, bit rate and rate conversion. The time column is CPU seconds per
// round trip (ours: this thread; ffmpeg: its two processes); "x_realtime" is seconds of audio per
// CPU second.
#include "audition/AudioConverter.h"
#include "audition/Catalogue.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

// Runs the same round trips two ways and times them by CPU. main registers a layer and an ffmpeg
// benchmark for each row of kCases, then one floor benchmark. The layer path pulls the shared
// signal through an encoder into an in-memory Stream, then pulls that Stream through a decoder.
// The ffmpeg path writes the signal once to a temporary folder and runs an encoding process, then
// a decoding one, on files there. Both report their own CPU figure as manual time, and the folder
// must outlive all runs, so main removes it last.
extern char** environ;

namespace {

using namespace audition;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kSeconds = 10;
constexpr OSStatus kWaitForPCM = 0x7770636D;

// Music-like test signal: a few partials with vibrato on each side, and some noise.
const std::vector<float>& signal() {
    // Built once, on the first call, as 960000 interleaved floats. The fixed seed gives repeated
    // runs the same noise, and both paths read this one array.
    static const std::vector<float> s = [] {
        std::vector<float> x(size_t(kRate) * kSeconds * 2);
        std::mt19937 gen(1);
        std::normal_distribution<float> n(0.0f, 0.03f);
        for (size_t i = 0; i < x.size() / 2; ++i) {
            const double t = double(i) / kRate;
            const double v = 1.0 + 0.01 * std::sin(2 * M_PI * 5 * t);
            // The partials add up to at most 0.4 per side, so with noise of deviation 0.03 the
            // samples stay far from full scale.
            x[2 * i] = float(0.3 * std::sin(2 * M_PI * 220 * v * t) + 0.1 * std::sin(2 * M_PI * 1760 * t)) + n(gen);
            x[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 330 * v * t) + 0.1 * std::sin(2 * M_PI * 2640 * t)) + n(gen);
        }
        return x;
    }();
    return s;
}

struct Case {
    const char* family;
    uint32_t format;
    uint32_t kbps;       // 0: the codec has no bit-rate setting
    uint32_t codecRate;  // as the codec loop runs it at 48000 Hz
    uint32_t channels;
    const char* ffEncoder;
    const char* ffDecoder;
    // Serves both as ffmpeg's -f name and as the extension of the coded file. A new value here
    // also needs its coded file listed in removeWorkDir.
    const char* ffContainer;
};

// The G.711 rows run at 8000 Hz mono, so their round trips also include rate and channel
// conversion in both directions.
const Case kCases[] = {
    {"AAC-LC", kFormatAAC, 320, 48000, 2, "aac", "aac", "adts"},
    {"AAC-LC", kFormatAAC, 64, 48000, 2, "aac", "aac", "adts"},
    {"Opus", kFormatOpus, 256, 48000, 2, "libopus", "libopus", "ogg"},
    {"Opus", kFormatOpus, 32, 48000, 2, "libopus", "libopus", "ogg"},
    {"IMA4", kFormatIMA4, 0, 48000, 2, "adpcm_ima_qt", "adpcm_ima_qt", "caf"},
    {"G.711 mu-law", kFormatULaw, 0, 8000, 1, "pcm_mulaw", "pcm_mulaw", "mulaw"},
    {"G.711 A-law", kFormatALaw, 0, 8000, 1, "pcm_alaw", "pcm_alaw", "alaw"},
};

// A round trip needs both directions, so a failed or empty answer for encoders or for decoders
// makes the format count as not offered.
bool offered(uint32_t format) {
    ClassDescription list[64];
    uint32_t size = sizeof list;
    return getFormatProperty(kFormatPropertyEncoders, 4, &format, &size, list) == 0 && size > 0 &&
           getFormatProperty(kFormatPropertyDecoders, 4, &format, &size, list) == 0 && size > 0;
}

double threadCpu() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// RUSAGE_CHILDREN covers children that have ended and been waited for, so a process must be reaped
// before the second reading. The total grows over the whole run, so use differences only.
double childrenCpu() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// ---- our layer ------------------------------------------------------------------------------------

struct Feed {
    const float* data;
    // Both count stereo frames, not floats; pcmInput doubles pos to index data.
    size_t frames, pos;
};

// Lends the converter a pointer straight into the signal without copying. With 1000 frames left
// and 4096 asked for, it gives 1000 frames (8000 bytes), and the next call gives 0 with status 0,
// which marks the end.
OSStatus pcmInput(AudioConverter*, uint32_t* n, AudioBufferList* list, AudioStreamPacketDescription**, void* ctx) {
    auto* f = static_cast<Feed*>(ctx);
    const uint32_t k = uint32_t(std::min<size_t>(*n, f->frames - f->pos));
    list->buffers[0] = AudioBuffer{2, k * 8, const_cast<float*>(f->data + f->pos * 2)};
    f->pos += k;
    *n = k;
    return 0;
}

// Encoded audio between the two halves of a round trip. When fixed is nonzero, packets are found
// by multiplication and the packets table stays empty; when it is 0, the table locates them. next
// is a packet index in both modes.
struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<AudioStreamPacketDescription> packets;
    uint32_t fixed;
    size_t next = 0;
    // packetInput returns a pointer to this, so it lives here rather than on the callback's stack,
    // where it would be gone once the callback returns.
    AudioStreamPacketDescription one{};
};

OSStatus packetInput(AudioConverter*, uint32_t* n, AudioBufferList* list, AudioStreamPacketDescription** d, void* ctx) {
    auto* s = static_cast<Stream*>(ctx);
    if (s->fixed) {
        // Limits the request to the whole packets left. With 1000 bytes, 10 per packet and next at
        // 90, a request for 64 yields 10.
        const size_t k = std::min<size_t>(*n, s->bytes.size() / s->fixed - s->next);
        list->buffers[0].data = s->bytes.data() + s->next * s->fixed;
        list->buffers[0].dataByteSize = uint32_t(k * s->fixed);
        s->next += k;
        *n = uint32_t(k);
        return 0;
    }
    // Variable-size packets go out one per call, however many were asked for; 0 marks the end.
    if (s->next == s->packets.size()) {
        *n = 0;
        return 0;
    }
    const AudioStreamPacketDescription& p = s->packets[s->next++];
    list->buffers[0].data = s->bytes.data() + p.startOffset;
    list->buffers[0].dataByteSize = p.dataByteSize;
    // The offset is 0 because the data pointer already points at this packet, not at the start of
    // the stream.
    s->one = {0, 0, p.dataByteSize};
    *d = &s->one;
    *n = 1;
    return 0;
}

// One round trip; false on any failure.
bool layerRoundTrip(const Case& c, std::vector<float>& out) {
    const AudioStreamBasicDescription host{double(kRate), kFormatLinearPCM, kFormatFlagIsFloat | kFormatFlagIsPacked,
                                           8, 1, 8, 2, 32, 0};
    // 960 frames at 48000 Hz are 20 ms, the same Opus frame length that cliRoundTrip asks ffmpeg
    // for.
    AudioStreamBasicDescription codec{double(c.codecRate), c.format, 0, 0, c.format == kFormatOpus ? 960u : 0u,
                                      0, c.channels, 0, 0};
    uint32_t size = sizeof codec;
    // Passes the partly filled description in and out. bytesPerPacket starts at 0 here and later
    // decides between fixed and variable packet handling.
    if (getFormatProperty(kFormatPropertyFormatInfo, 0, nullptr, &size, &codec)) return false;
    std::unique_ptr<AudioConverter> enc, dec;
    if (AudioConverter::create(host, codec, enc) || AudioConverter::create(codec, host, dec)) return false;
    if (c.kbps) {
        uint32_t b = c.kbps * 1000;
        if (enc->setProperty(kConverterEncodeBitRate, 4, &b)) return false;
    }
    // Both converters need the settings: the encoder goes from 48000 Hz to the codec rate and the
    // decoder comes back.
    if (c.codecRate != kRate) {
        const uint32_t minp = kSRCComplexityMinimumPhase, medium = kConverterQualityMedium;
        for (AudioConverter* x : {enc.get(), dec.get()})
            if (x->setProperty(kConverterSampleRateConverterComplexity, 4, &minp) ||
                x->setProperty(kConverterSampleRateConverterQuality, 4, &medium))
                return false;
    }
    // No cookie, or an empty one, is normal and skipped, but failing to move an existing one fails
    // the round trip. It is read after the encoder's settings are made.
    uint32_t cookieSize = 0;
    if (enc->getPropertyInfo(kConverterCompressionMagicCookie, &cookieSize, nullptr) == 0 && cookieSize) {
        std::vector<uint8_t> cookie(cookieSize);
        if (enc->getProperty(kConverterCompressionMagicCookie, &cookieSize, cookie.data()) ||
            dec->setProperty(kConverterDecompressionMagicCookie, cookieSize, cookie.data()))
            return false;
    }
    const std::vector<float>& in = signal();
    Feed feed{in.data(), in.size() / 2, 0};
    Stream stream;
    stream.fixed = codec.bytesPerPacket;
    stream.bytes.reserve(in.size());
    std::vector<uint8_t> buffer(65536);
    std::vector<AudioStreamPacketDescription> descs(256);
    for (;;) {
        // Rebuilt on each pass because fill leaves the size it wrote in dataByteSize, which would
        // otherwise shrink the next pass's capacity.
        AudioBufferList list{1, {{codec.channelsPerFrame, uint32_t(buffer.size()), buffer.data()}}};
        // The request is in packets: what the buffer holds at a fixed size, or else 256, the
        // number of entries in descs.
        uint32_t n = stream.fixed ? uint32_t(buffer.size() / stream.fixed) : 256;
        if (enc->fill(pcmInput, &feed, &n, &list, descs.data())) return false;
        if (n == 0) break;
        // Taken before appending, since descriptions are relative to buffer. With 20000 bytes
        // already stored, a packet at offset 300 is recorded at 20300.
        const size_t base = stream.bytes.size();
        stream.bytes.insert(stream.bytes.end(), buffer.begin(), buffer.begin() + list.buffers[0].dataByteSize);
        if (!stream.fixed)
            for (uint32_t i = 0; i < n; ++i)
                stream.packets.push_back({descs[i].startOffset + int64_t(base), 0, descs[i].dataByteSize});
    }
    // Keeps the capacity, so the space reserved in layer serves each iteration without growing
    // again inside the timed part.
    out.clear();
    std::vector<float> block(4096 * 2);
    for (;;) {
        AudioBufferList list{1, {{2, uint32_t(block.size() * 4), block.data()}}};
        uint32_t n = 4096;
        if (dec->fill(packetInput, &stream, &n, &list, nullptr)) return false;
        if (n == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + n * 2);
    }
    // Extra frames from codec delay or padding are accepted; output shorter than the input counts
    // as failure.
    return out.size() >= in.size();
}

void layer(benchmark::State& state, const Case& c) {
    if (!offered(c.format)) {
        state.SkipWithError("not offered on this machine");
        return;
    }
    std::vector<float> out;
    // Also builds the signal before timing starts, and leaves room for 32768 extra frames.
    out.reserve(signal().size() + 65536);
    double cpu = 0;
    for (auto _ : state) {
        // Creating and configuring the converters falls inside the timed span.
        const double t0 = threadCpu();
        const bool ok = layerRoundTrip(c, out);
        const double t = threadCpu() - t0;
        if (!ok) {
            state.SkipWithError("round trip failed");
            return;
        }
        state.SetIterationTime(t);
        cpu += t;
        benchmark::DoNotOptimize(out.data());
    }
    // Five iterations using 0.5 CPU seconds in total give 10 * 5 / 0.5 = 100.
    state.counters["x_realtime"] = double(kSeconds) * double(state.iterations()) / cpu;
}

// ---- the ffmpeg command-line tool ---------------------------------------------------------------------

std::string workDir() {
    // Created once, with the input file; later calls return the same path, or the same empty
    // string if mkdtemp failed.
    static const std::string dir = [] {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/tidewell-bench-XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) return std::string();
        const std::string path = std::string(d) + "/in.raw";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(signal().data(), sizeof(float), signal().size(), f);
            std::fclose(f);
        }
        return std::string(d);
    }();
    return dir;
}

// Runs ffmpeg with these arguments (no shell); whether it exited with 0.
bool ffmpeg(std::vector<std::string> args) {
    // -y matters because iterations overwrite the same coded and decoded files.
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-threads", "1"});
    std::vector<char*> argv;
    // These pointers refer into args, so args must not change until the process has been spawned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Waiting here is also what makes the child's CPU time visible to childrenCpu.
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool cliRoundTrip(const Case& c) {
    const std::string dir = workDir();
    const std::string coded = dir + "/coded." + c.ffContainer, decoded = dir + "/out.raw";
    const std::string rate = std::to_string(kRate);
    // ffmpeg applies options to the next file named, so those before -i describe the input and
    // later ones the output.
    std::vector<std::string> enc = {"-f", "f32le", "-ar", rate, "-ac", "2", "-i", dir + "/in.raw", "-c:a", c.ffEncoder};
    if (c.kbps) enc.insert(enc.end(), {"-b:a", std::to_string(c.kbps) + "k"});
    if (c.format == kFormatOpus) enc.insert(enc.end(), {"-compression_level", "10", "-frame_duration", "20"});
    if (c.codecRate != kRate)
        enc.insert(enc.end(), {"-af", "aresample=resampler=soxr:precision=16", "-ar", std::to_string(c.codecRate)});
    enc.insert(enc.end(), {"-ac", std::to_string(c.channels), "-f", c.ffContainer, coded});
    std::vector<std::string> dec;
    // Raw G.711 data has no header, so its rate and channel count must be given before the input.
    if (c.format == kFormatULaw || c.format == kFormatALaw)
        dec.insert(dec.end(), {"-f", c.ffContainer, "-ar", std::to_string(c.codecRate), "-ac", "1"});
    dec.insert(dec.end(), {"-c:a", c.ffDecoder, "-i", coded});
    if (c.codecRate != kRate) dec.insert(dec.end(), {"-af", "aresample=resampler=soxr:precision=16"});
    dec.insert(dec.end(), {"-ar", rate, "-ac", "2", "-f", "f32le", decoded});
    // Strictly one after the other: the decoder reads the finished file and is not started if
    // encoding failed.
    return ffmpeg(enc) && ffmpeg(dec);
}

// Times `run` by the CPU its ffmpeg children use, as seconds of audio per second of CPU.
template <class Run>
void timeChildren(benchmark::State& state, Run run) {
    // Also makes sure the input file is written before the loop starts.
    if (workDir().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = childrenCpu();
        const bool ok = run();
        const double t = childrenCpu() - t0;
        if (!ok) {
            state.SkipWithError("ffmpeg failed (is the ffmpeg package installed?)");
            return;
        }
        state.SetIterationTime(t);
        cpu += t;
    }
    state.counters["x_realtime"] = double(kSeconds) * double(state.iterations()) / cpu;
}

void cli(benchmark::State& state, const Case& c) {
    timeChildren(state, [&] { return cliRoundTrip(c); });
}

// The floor under every ffmpeg figure: two runs that only read and write the raw audio.
void cliFloor(benchmark::State& state) {
    const std::string dir = workDir(), rate = std::to_string(kRate);
    timeChildren(state, [&] {
        bool ok = true;
        for (int i = 0; i < 2; ++i)
            ok = ok && ffmpeg({"-f", "f32le", "-ar", rate, "-ac", "2", "-i", dir + "/in.raw", "-f", "f32le",
                               dir + "/out.raw"});
        return ok;
    });
}

// If no ffmpeg benchmark ran, the workDir call creates the folder just to delete it again.
void removeWorkDir() {
    const std::string dir = workDir();
    if (dir.empty()) return;
    // rmdir removes only an empty folder, so each file name a run can write must be listed; names
    // that were not written are harmless.
    for (const char* f : {"in.raw", "out.raw", "coded.adts", "coded.ogg", "coded.caf", "coded.mulaw", "coded.alaw"})
        std::remove((dir + "/" + f).c_str());
    rmdir(dir.c_str());
}

} // namespace

int main(int argc, char** argv) {
    // c refers to an element of the static kCases, so the lambdas that capture it stay valid when
    // the benchmarks run after this loop.
    for (const Case& c : kCases) {
        // Gives names such as layer/AAC-LC/320kbps, or layer/IMA4/fixed where there is no bit rate
        // to set.
        const std::string rate = c.kbps ? std::to_string(c.kbps) + "kbps" : "fixed";
        benchmark::RegisterBenchmark(("layer/" + std::string(c.family) + "/" + rate).c_str(),
                                     [&c](benchmark::State& s) { layer(s, c); })
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ffmpeg/" + std::string(c.family) + "/" + rate).c_str(),
                                     [&c](benchmark::State& s) { cli(s, c); })
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("ffmpeg/startup and raw I/O only", cliFloor)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeWorkDir();
    return 0;
}
