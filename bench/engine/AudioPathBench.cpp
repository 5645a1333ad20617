// The per-block cost of Params::render + Engine::process at 48000 Hz, beside two baselines over
// the same buffers: the copy limit (input to output plus one interleaved packet copy per
// sub-block) and the usual JUCE idiom for the same DSP (a non-interpolating DelayLine and a
// LinearSmoothedValue gain). Counters report ns per frame.

#include "plugin/Processor.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr double kRate = 48000.0;

juce::AudioBuffer<float> makeSignal(int frames) {
    juce::AudioBuffer<float> b(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i) b.setSample(c, i, std::sin(0.01f * float(i) + float(c)));
    return b;
}

void perFrame(benchmark::State& state, int frames) {
    state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * frames,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Quantized: the DAW output auditioned as Linear PCM 48 kHz 16-bit, which the audio thread
// quantizes itself (no worker, so it runs at benchmark speed like the others).
enum Scene { NotConnected = 0, Connected = 1, Aligned = 2, Routed = 3, Quantized = 4 };

void BM_Render(benchmark::State& state) {
    const int frames = int(state.range(0));
    const auto scene = Scene(state.range(1));
    static juce::ScopedJuceInitialiser_GUI juceInit;
    auto p = std::make_unique<Params>();
    p->prepareToPlay(kRate, frames);
    if (scene == Quantized && !p->engine.quality.choose(23, ov::DawOnly, int(kRate), 0)) {
        state.SkipWithError("the row cannot be chosen");
        return;
    }
    std::atomic<bool> done{false};
    std::thread consumer;
    if (scene != NotConnected && scene != Quantized) {
        p->engine.connected.store(true);
        // Blocks come a thousand times faster than real time here, so the consumer drains every
        // 5 microseconds by its own clock: often enough that every measured block queues its
        // packets (a full ring would measure the drop path; the "dropped" counter shows it), and
        // without polling the ring indexes, whose cache lines would then move on every block.
        consumer = std::thread([&] {
            auto& e = p->engine;
            auto next = std::chrono::steady_clock::now();
            while (!done.load(std::memory_order_relaxed)) {
                next += std::chrono::microseconds(5);
                while (std::chrono::steady_clock::now() < next) {
                }
                e.readIndex.store(e.writeIndex.load(std::memory_order_acquire), std::memory_order_release);
            }
        });
    }
    if (scene == Aligned) {
        *p->align = true;
        *p->delay = 100;
    }
    if (scene == Routed) p->engine.setFlag(p->engine.routeFlag, true);
    auto buffer = makeSignal(frames);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i) p->processBlock(buffer, midi); // past fades and slides
    const uint64_t droppedBefore = p->engine.dropped.load();
    for (auto _ : state) {
        p->processBlock(buffer, midi);
        benchmark::ClobberMemory();
    }
    state.counters["dropped"] = double(p->engine.dropped.load() - droppedBefore);
    done.store(true);
    if (consumer.joinable()) consumer.join();
    perFrame(state, frames);
}

void BM_CopyLimit(benchmark::State& state) {
    const int frames = int(state.range(0));
    auto in = makeSignal(frames);
    auto out = makeSignal(frames);
    auto ring = std::make_unique<ov::Packet[]>(1024);
    uint32_t slot = 0;
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) std::memcpy(out.getWritePointer(c), in.getReadPointer(c), size_t(frames) * sizeof(float));
        const float* l = in.getReadPointer(0);
        const float* r = in.getReadPointer(1);
        for (int w = 0; w < frames; w += 256) {
            const int n = std::min(256, frames - w);
            float* a = ring[slot++ % 1024].audio;
            for (int i = 0; i < n; ++i) {
                a[2 * i] = l[w + i];
                a[2 * i + 1] = r[w + i];
            }
        }
        benchmark::ClobberMemory();
    }
    perFrame(state, frames);
}

void BM_JuceIdiom(benchmark::State& state) {
    const int frames = int(state.range(0));
    auto buffer = makeSignal(frames);
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> line(65536);
    line.prepare({kRate, juce::uint32(frames), 2});
    line.setDelay(4800.0f);
    juce::LinearSmoothedValue<float> gain;
    gain.reset(kRate, 0.005);
    gain.setCurrentAndTargetValue(1.0f);
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            const float g = gain.getNextValue();
            for (int c = 0; c < 2; ++c) {
                line.pushSample(c, buffer.getSample(c, i));
                buffer.setSample(c, i, g * line.popSample(c));
            }
        }
        benchmark::ClobberMemory();
    }
    perFrame(state, frames);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {32, 64, 256, 1024}) b->Arg(n);
}
void Scenes(benchmark::internal::Benchmark* b) {
    for (int n : {32, 64, 256, 1024})
        for (int s : {NotConnected, Connected, Aligned, Routed, Quantized}) b->Args({n, s});
}

BENCHMARK(BM_CopyLimit)->Apply(Sizes);
BENCHMARK(BM_JuceIdiom)->Apply(Sizes);
BENCHMARK(BM_Render)->Apply(Scenes)->ArgNames({"frames", "scene"});

} // namespace

BENCHMARK_MAIN();
