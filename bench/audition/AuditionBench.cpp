// Codec audition at 48000 Hz, per catalogue row (each family at its highest and lowest bit
// rate, Linear PCM at reduced rates):
//   process/<row>  the worker's CPU per second of audio through Loop::process, as × real time;
//   prepare/<row>  Loop::prepare including calibration, with the calibrated latency and the
//                  delay a broadband signal really has through the loop (cross-correlation);
//   ffmpeg/<row>   the same encode + decode by the ffmpeg command-line tool on the same signal,
//                  as × real time of its CPU (user + system of both processes);
//   render/<frames> the audio thread's side of a steady, ready codec job per host block, in the
//                  engine's sub-blocks of 256 frames, as ns per frame; the worker's part is
//                  played by the benchmark (copy the queued frames back and publish them).
// Rows whose family this machine lacks are left out.

#include "audition/AIFAudition.h"
#include "audition/AuditionSupport.h"
#include "audition/Catalogue.h"
#include "audition/Loop.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kBlock = 256;

using auditiontest::familyAvailable;

// Music-like test signal: a few partials with a slow tremolo, plus a little noise.
std::vector<float> testSignal(size_t frames) {
    std::vector<float> s(2 * frames);
    auditiontest::Noise noise(1);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t);
        double l = 0.18 * std::sin(2 * M_PI * 220 * t) + 0.09 * std::sin(2 * M_PI * 1320 * t) +
                   0.05 * std::sin(2 * M_PI * 5300 * t);
        double r = 0.16 * std::sin(2 * M_PI * 330 * t + 0.5) + 0.08 * std::sin(2 * M_PI * 2470 * t);
        const double n = 0.02 * noise.unit();
        s[2 * i] = float(env * l + n);
        s[2 * i + 1] = float(env * r - n);
    }
    return s;
}

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// The true delay of a freshly restarted loop, by cross-correlating broadband noise.
double correlatedDelay(audition::Loop& loop) {
    const std::vector<float> in = auditiontest::noiseBurst(kRate, 0.3f, 7);
    std::vector<float> out(in.size(), 0.0f);
    loop.restartRequested = true;
    if (!auditiontest::runBlocks(loop, in.data(), out.data(), in.size() / 2)) return -1;
    return auditiontest::delayByCorrelation(in, out, size_t(0.45 * kRate));
}

void BM_Process(benchmark::State& state, int index) {
    auto loop = audition::Loop::prepare(index, kRate);
    if (!loop) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::vector<float> in = testSignal(kRate); // one second
    std::vector<float> out(in.size());
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        if (!auditiontest::runBlocks(*loop, in.data(), out.data(), kRate)) {
            state.SkipWithError("process failed");
            return;
        }
        cpu += threadSeconds() - t0;
        benchmark::DoNotOptimize(out.data());
    }
    const double audio = double(state.iterations()) * (kRate / kBlock * kBlock) / kRate;
    state.counters["xRealTime"] = audio / cpu;
    state.counters["core%"] = 100.0 * cpu / audio;
}

void BM_Prepare(benchmark::State& state, int index) {
    std::unique_ptr<audition::Loop> loop;
    for (auto _ : state) {
        loop = audition::Loop::prepare(index, kRate);
        if (!loop) {
            state.SkipWithError("prepare failed");
            return;
        }
    }
    state.counters["latency_ms"] = loop->latency * 1000.0 / kRate;
    state.counters["xcorr_ms"] = correlatedDelay(*loop) * 1000.0 / kRate;
}

// The ffmpeg arguments that encode (to a file of `suffix`) and decode the row's format; empty
// when ffmpeg has no counterpart.
struct Peer {
    std::string encode, suffix;
};

Peer peerFor(const audition::Profile& row) {
    const std::string kbps = std::to_string(row.kbps) + "k";
    switch (row.format) {
    case audition::fourCC(".mp3"): return {"-c:a libmp3lame -b:a " + kbps + " -q:a 3", "mp3"};
    case audition::fourCC("aac "): return {"-c:a aac -b:a " + kbps, "m4a"};
    case audition::fourCC("opus"): return {"-c:a libopus -b:a " + kbps, "opus"};
    case audition::fourCC("ima4"): return {"-c:a adpcm_ima_qt", "mov"};
    case audition::fourCC("ulaw"): return {"-ac 1 -ar 8000 -c:a pcm_mulaw", "wav"};
    case audition::fourCC("alaw"): return {"-ac 1 -ar 8000 -c:a pcm_alaw", "wav"};
    case audition::fourCC("lpcm"): {
        const char* codec = row.bits <= 8 ? "pcm_u8" : row.bits <= 16 ? "pcm_s16le" : "pcm_s24le";
        return {"-ar " + std::to_string(row.rate) + " -c:a " + codec, "wav"};
    }
    default: return {};
    }
}

double childSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void BM_FFmpeg(benchmark::State& state, int index) {
    const audition::Profile& row = audition::profiles[size_t(index)];
    const Peer peer = peerFor(row);
    char dir[] = "/tmp/tidewell-bench-XXXXXX";
    if (peer.encode.empty() || !mkdtemp(dir)) {
        state.SkipWithError("no ffmpeg peer");
        return;
    }
    const std::string d = dir;
    constexpr unsigned kSeconds = 10; // long enough that process start-up does not dominate
    {
        const std::vector<float> s = testSignal(size_t(kSeconds) * kRate);
        std::ofstream f(d + "/in.f32", std::ios::binary);
        f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * sizeof(float)));
    }
    // Every argument is a constant of this program: nothing from outside reaches the shell.
    const std::string mid = d + "/mid." + peer.suffix;
    const std::string cmd = "ffmpeg -nostdin -v error -y -threads 1 -f f32le -ar 48000 -ac 2 -i " + d + "/in.f32 " +
                            peer.encode + " " + mid + " && ffmpeg -nostdin -v error -y -threads 1 -i " + mid +
                            " -ar 48000 -ac 2 -f f32le " + d + "/out.f32";
    double cpu = 0;
    bool ok = true;
    for (auto _ : state) {
        const double c0 = childSeconds();
        ok = ok && std::system(cmd.c_str()) == 0;
        cpu += childSeconds() - c0;
    }
    std::remove((d + "/in.f32").c_str());
    std::remove(mid.c_str());
    std::remove((d + "/out.f32").c_str());
    rmdir(dir);
    if (!ok) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    state.counters["xRealTime"] = double(state.iterations()) * kSeconds / cpu;
    state.counters["core%"] = 100.0 * cpu / (double(state.iterations()) * kSeconds);
}

void BM_Render(benchmark::State& state) {
    const unsigned frames = unsigned(state.range(0));
    ov::AIFAudition a(ov::AIFAudition::Worker::Manual);
    std::vector<float> in = testSignal(frames), out(in.size());
    float* input = reinterpret_cast<float*>(a.ring.get());
    float* output = reinterpret_cast<float*>(a.ring.get() + ov::AIFAudition::kOutputOffset);
    // A worker that keeps up: every queued frame is back before the next sub-block.
    auto block = [&] {
        for (unsigned w = 0; w < frames; w += kBlock) {
            const unsigned n = std::min(kBlock, frames - w);
            a.render(in.data() + 2 * w, out.data() + 2 * w, n, 76, kRate, false);
            const uint64_t from = a.processed.load(std::memory_order_relaxed);
            const uint64_t to = a.written.load(std::memory_order_relaxed);
            for (uint64_t c = from; c < to; ++c) {
                const size_t slot = 2 * size_t(c % ov::AIFAudition::kSlots);
                std::memcpy(output + slot, input + slot, 2 * sizeof(float));
            }
            a.processed.store(to, std::memory_order_release);
            if (a.status.load(std::memory_order_relaxed) == 0) a.status.store((a.job.load() >> 32) << 32 | 1000u);
        }
    };
    for (int i = 0; i < 64; ++i) block(); // past the start and its fade-in
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * frames,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["inGap"] = a.inGap ? 1 : 0;
}

const int kRows[] = {43 /* 22.05 kHz 16-bit */, 65 /* 8 kHz 8-bit */, 66, 75, 76, 82, 83, 90, 91, 95,
                     96, 98, 99, 102, 103, 106, 107, 108, 109, 110};

int registerAll() {
    for (int frames : {64, 256, 1024})
        benchmark::RegisterBenchmark(("render/" + std::to_string(frames)).c_str(), BM_Render)->Arg(frames);
    for (int index : kRows) {
        if (!familyAvailable(index)) continue;
        const std::string label = audition::profiles[size_t(index)].label;
        benchmark::RegisterBenchmark(("process/" + label).c_str(), BM_Process, index)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("prepare/" + label).c_str(), BM_Prepare, index)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ffmpeg/" + label).c_str(), BM_FFmpeg, index)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2)
            ->UseRealTime();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
