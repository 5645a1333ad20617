// tidewell-render against ffmpeg, side by side in one run (wall time, one process tree each):
//
//   vs_ffmpeg/<row>     tidewell-render ROW in.wav out.wav, then ffmpeg encoding to the same
//                       codec and bit rate piped into ffmpeg decoding to a float WAV, and the same
//                       one after the other; ratio_piped and ratio_serial are tidewell / ffmpeg
//                       (the target is ≤ 1.2)
//   parallel_rows/<n>   --compare of n Opus rows against one row: per_row_s and speedup
//   long_stream         a long input (TIDEWELL_RENDER_BENCH_LONG seconds, default 7200: two
//                       hours) from sox through a pipe into tidewell-render (Opus 128): peak_rss_MB
//                       (the target is < 64) and × real time
//
// The input is 60 s of 48 kHz 16-bit stereo (pink noise with a tremolo: a dense master), made
// with sox on first use. Needs sox and ffmpeg on PATH.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    double peakMB = 0;
    int status = -1;
};

// Runs `command` under /bin/sh; wall time and the peak RSS of the largest process it waited for.
Run run(const std::string& command) {
    Run r;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakMB = double(usage.ru_maxrss) / 1024.0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

const std::string& dir() {
    static const std::string d = [] {
        char t[] = "/tmp/tidewell-render-bench-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    return d;
}

const std::string& input() {
    static const std::string in = [] {
        const std::string p = dir() + "/in.wav";
        run("sox -n -r 48000 -c 2 -b 16 " + p + " synth 60 pinknoise tremolo 3 60 gain -6 2>/dev/null");
        return p;
    }();
    return in;
}

std::string tool() { return TIDEWELL_RENDER_TOOL; }

// ffmpeg both ways: the encoder piped into the decoder (two processes at once, as one would run
// it), and the encoder's file decoded afterwards (the same work one step after the other, as the
// codec loop does it).
void vsFfmpeg(benchmark::State& state, const std::string& row, const std::string& ffmpegCodec, const std::string& muxer,
              const std::string& demuxer) {
    const std::string in = input(), out = dir() + "/out.wav", ref = dir() + "/ffmpeg.wav", coded = dir() + "/coded";
    double ours = 0, piped = 0, serial = 0;
    for (auto _ : state) {
        const Run a = run(tool() + " --quiet '" + row + "' " + in + " " + out + " > /dev/null");
        const Run b = run("ffmpeg -v error -y -i " + in + " " + ffmpegCodec + " -f " + muxer + " - | ffmpeg -v error -y -f " +
                          demuxer + " -i - -c:a pcm_f32le " + ref);
        const Run c = run("ffmpeg -v error -y -i " + in + " " + ffmpegCodec + " -f " + muxer + " " + coded +
                          " && ffmpeg -v error -y -f " + demuxer + " -i " + coded + " -c:a pcm_f32le " + ref);
        if (a.status != 0 || b.status != 0 || c.status != 0) {
            state.SkipWithError("a render failed");
            break;
        }
        ours += a.seconds;
        piped += b.seconds;
        serial += c.seconds;
        state.SetIterationTime(a.seconds);
    }
    const double n = double(state.iterations());
    state.counters["tidewell_s"] = ours / n;
    state.counters["ffmpeg_piped_s"] = piped / n;
    state.counters["ffmpeg_serial_s"] = serial / n;
    state.counters["ratio_piped"] = piped > 0 ? ours / piped : 0;
    state.counters["ratio_serial"] = serial > 0 ? ours / serial : 0;
}

void parallelRows(benchmark::State& state) {
    const int rows = int(state.range(0));
    std::string list;
    // Opus rows, 256 kbps downwards: the MP3 rows share one encoder lock (LAME is not reentrant).
    for (int i = 0; i < rows; ++i) list += " " + std::to_string(83 + i);
    const std::string in = input();
    double many = 0, one = 0;
    for (auto _ : state) {
        const Run a = run(tool() + " --quiet --compare" + list + " " + in + " > /dev/null");
        const Run b = run(tool() + " --quiet --compare 83 " + in + " > /dev/null");
        if (a.status != 0 || b.status != 0) {
            state.SkipWithError("a render failed");
            break;
        }
        many += a.seconds;
        one += b.seconds;
        state.SetIterationTime(a.seconds);
    }
    state.counters["per_row_s"] = many / double(state.iterations()) / rows;
    state.counters["speedup"] = many > 0 ? one * rows / many : 0;
}

void longStream(benchmark::State& state) {
    const char* env = std::getenv("TIDEWELL_RENDER_BENCH_LONG");
    const long seconds = env ? std::atol(env) : 7200;
    for (auto _ : state) {
        // The shell's usage covers the processes it waited for: sox and cat (small) and the
        // renderer. The audio leaves through a pipe: the renderer never writes a system device.
        const Run r = run("sox -n -r 48000 -c 2 -b 16 -t wav - synth " + std::to_string(seconds) +
                          " pinknoise gain -10 2>/dev/null | " + tool() + " --quiet 'opus 128' - - 2>/dev/null | cat > /dev/null");
        state.SetIterationTime(r.seconds);
        state.counters["audio_s"] = double(seconds);
        state.counters["x_real_time"] = r.seconds > 0 ? double(seconds) / r.seconds : 0;
        state.counters["peak_rss_MB"] = r.peakMB;
    }
}

} // namespace

BENCHMARK_CAPTURE(vsFfmpeg, mp3_128, "mp3 128", "-c:a libmp3lame -b:a 128k -compression_level 3", "mp3", "mp3")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(vsFfmpeg, mp3_320, "mp3 320", "-c:a libmp3lame -b:a 320k -compression_level 3", "mp3", "mp3")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(vsFfmpeg, aac_lc_256, "aac-lc 256", "-c:a aac -b:a 256k", "adts", "aac")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(vsFfmpeg, opus_128, "opus 128", "-c:a libopus -b:a 128k", "ogg", "ogg")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(parallelRows)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(longStream)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
